// What one open panel costs on X11: the panel over an Engine, shown by the
// presenter in a parent window, ticked at the host's timer rate, while an
// audio thread runs the Engine in real time, on silence and on audio that
// moves the gain-reduction meter. Measured per case: the processor time of
// the GUI thread (the presenter, the panel's drawing), of the X server (what
// the puts cost it), and of the audio thread for comparison, as a share of
// one core over the case's wall time; with the rectangles and pixels put.
//
// Run under an X server of its own (tests/x11/x11_test.sh exports the
// server's process id as QV_XSERVER_PID):
//   tests/x11/x11_test.sh build/bench/quorvanel_x11_bench [--seconds 10] [--rate 60]
//
// The meter's LEDs follow the Engine's reading as a format's GUI would: on
// the timer's tick, the LEDs lit for the reduction (1, 2, 3, 4, 5, 6, 9, 12,
// 18, 24 and 30 dB) drawn from the width shown before to the new one.
#include <time.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/engine.h"
#include "formats/panel/engine_panel.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "platform/headless/present.h"
#include "platform/x11/presenter.h"

// Last: Xlib's macros (None, Bool...) would meet names in the others.
#include <X11/Xlib.h>

namespace {

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A process's user and system time so far, from /proc; 0 when it cannot be read.
double ProcessSeconds(long pid) {
    if (pid <= 0) return 0;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return 0;
    // After the command's closing parenthesis: state, then fields 4...; utime and stime are 14 and 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int32_t MeterWidth(float reductionDb) {
    static const float kLeds[qv::layout::kMeterLeds] = {1, 2, 3, 4, 5, 6, 9, 12, 18, 24, 30};
    int32_t lit = 0;
    for (float at : kLeds) lit += reductionDb >= at ? 1 : 0;
    return lit * qv::layout::kLedPitch;
}

struct Result {
    double gui, server, audio;  // shares of one core, %
    double puts, pixels;        // per second
    double ticks;
};

Result RunCase(Display* host, Window parent, double scale, bool moving, double seconds, double rate, long serverPid) {
    qv::formats::Engine engine{false};
    qv::formats::EnginePanel panel{engine, qv::formats::PanelEditEvents{nullptr, nullptr, nullptr, nullptr}};
    engine.Activate(48000);
    engine.Set(qv::CompOn, 1, false);
    engine.Set(qv::CompThreshold, 160, false);
    engine.Set(qv::CompRatio, 10, false);
    qv::PanelInitResources(panel);
    qv::OpenPanel(0, 0);
    auto p = pl::x11::Presenter::Open(nullptr, parent, qv::PanelWindow(), scale);
    if (!p) {
        std::fprintf(stderr, "x11 bench: no presenter\n");
        std::exit(1);
    }
    for (int i = 0; i < 20; ++i) {
        p->Tick();
        XSync(host, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The audio thread: blocks of 256 frames at 48 kHz, in real time; a tone
    // whose level swings between -60 and 0 dB twice a second, or silence.
    std::atomic<bool> stop{false};
    std::atomic<double> audioSeconds{0};
    std::thread audio([&] {
        const double start = ThreadSeconds();
        constexpr uint32_t kFrames = 256;
        std::vector<float> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        uint64_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            for (uint32_t i = 0; i < kFrames; ++i, ++frame) {
                const double t = static_cast<double>(frame) / 48000;
                const double db = moving ? -30 + 30 * std::sin(2 * M_PI * 2 * t) : -200;
                const float v = static_cast<float>(std::pow(10.0, db / 20) * std::sin(2 * M_PI * 440 * t));
                l[i] = r[i] = moving ? v : 0.0f;
            }
            engine.Process(in, nullptr, out, kFrames);
            next += std::chrono::microseconds(kFrames * 1000000 / 48000);
            std::this_thread::sleep_until(next);
        }
        audioSeconds = ThreadSeconds() - start;
    });

    const pl::x11::Presenter::Counters before = p->Count();
    const double gui0 = ThreadSeconds(), server0 = ProcessSeconds(serverPid);
    const auto start = std::chrono::steady_clock::now();
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto next = start;
    int32_t shown = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        const int32_t width = MeterWidth(engine.GainReductionDb());
        if (width != shown) {
            qv::DrawMeterWidth(shown, width);
            shown = width;
        }
        p->Tick();
        next += period;
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double gui = ThreadSeconds() - gui0, server = ProcessSeconds(serverPid) - server0;
    stop = true;
    audio.join();
    const pl::x11::Presenter::Counters after = p->Count();
    p.reset();
    qv::ClosePanel();
    qv::PanelReleaseResources();
    return Result{100 * gui / wall,
                  100 * server / wall,
                  100 * audioSeconds / wall,
                  static_cast<double>(after.puts - before.puts) / wall,
                  static_cast<double>(after.pixels - before.pixels) / wall,
                  static_cast<double>(after.ticks - before.ticks) / wall};
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10, rate = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--rate") == 0) rate = std::atof(argv[i + 1]);
    }
    if (!(seconds > 0) || !(rate > 0)) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--rate HZ]\n", argv[0]);
        return 2;
    }
    const char* pid = std::getenv("QV_XSERVER_PID");
    const long serverPid = pid ? std::atol(pid) : 0;
    Display* host = XOpenDisplay(nullptr);
    if (!host) {
        std::fprintf(stderr, "x11 bench: no X display\n");
        return 1;
    }
    Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1200, 500, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    std::printf("One open panel on X11: ticks at %.0f Hz, %.0f s a case; processor time as a share of one core\n", rate,
                seconds);
    std::printf("%-6s %-7s %12s %12s %12s %10s %12s %8s\n", "scale", "audio", "GUI thread", "X server", "audio thread",
                "puts/s", "pixels/s", "ticks/s");
    for (double scale : {1.0, 2.0})
        for (bool moving : {false, true}) {
            const Result r = RunCase(host, parent, scale, moving, seconds, rate, serverPid);
            char server[32];
            if (serverPid > 0)
                std::snprintf(server, sizeof server, "%.2f %%", r.server);
            else
                std::snprintf(server, sizeof server, "-");
            std::printf("%-6.1f %-7s %10.2f %% %12s %10.2f %% %10.1f %12.0f %8.1f\n", scale,
                        moving ? "moving" : "silent", r.gui, server, r.audio, r.puts, r.pixels, r.ticks);
            std::fflush(stdout);
        }
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
    return 0;
}
