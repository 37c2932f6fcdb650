// What one open CLAP panel costs on X11, measured through our CLAP host as a
// host runs it: quorvanel.clap loaded by its entry, its panel embedded in a
// parent window, the host's timer fired at the period the plug-in asked for
// and the X connection's descriptor watched, while an audio thread calls
// process in real time (blocks of 256 frames at 48 kHz) on silence or on a
// tone that swings the compressor's gain reduction, so that the meter moves.
// Measured per case: the processor time of the host's main thread (the
// plug-in's timer and descriptor calls: the bridge, the panel, the X
// connection), of the X server, and of the audio thread, each as a share of
// one core over the case's wall time.
//
// Run under an X server of its own (tests/x11/x11_test.sh exports the
// server's process id as QV_XSERVER_PID):
//   tests/x11/x11_test.sh build/bench/quorvanel_clap_panel_bench [--seconds 10] [--plugin PATH.clap]
#include <poll.h>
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

#include "clap_host.h"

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
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Result {
    double main, server, audio;  // shares of one core, %
    double timerCalls, fdCalls;  // per second
    double periodMs;             // the timer's period the plug-in asked for
    double reductionDb;          // the most gain reduction the plug-in reported
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "clap panel bench: %s\n", what);
    std::exit(1);
}

Result RunCase(const qvclap::Module& module, Window parent, double scale, bool moving, double seconds, long serverPid) {
    auto inst = qvclap::Instance::Create(module, "org.parlin.quorvanel", qvclap::HostOffer{true, true, true});
    if (!inst || !inst->Gui()) Fail("no instance or no gui extension");
    // The compressor on at -30 dB, 8:1: the tone's peaks reduce by up to about 26 dB.
    auto text = [&](clap_id id, const char* t) {
        double v = 0;
        if (!inst->Params()->text_to_value(inst->Plugin(), id, t, &v)) Fail("a value's text was refused");
        return qvclap::ParamChange{0, id, v};
    };
    inst->Flush({text(11, "On"), text(10, "-30"), text(9, "8")});
    if (!inst->Activate(48000) || !inst->StartProcessing()) Fail("the instance does not start");
    const clap_plugin_gui_t* g = inst->Gui();
    const clap_plugin_t* p = inst->Plugin();
    const clap_window_t w = {CLAP_WINDOW_API_X11, {.x11 = parent}};
    if (!g->create(p, CLAP_WINDOW_API_X11, false) || (scale != 1.0 && !g->set_scale(p, scale)) || !g->set_parent(p, &w))
        Fail("the panel does not open");
    if (inst->Services().timerList.size() != 1) Fail("the plug-in registered no timer");
    const uint32_t periodMs = inst->Services().timerList[0].periodMs;

    std::atomic<bool> stop{false};
    std::atomic<double> audioShare{0}, reduction{0};
    std::thread audio([&] {
        const double start = ThreadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        constexpr uint32_t kFrames = 256;
        qvclap::Stereo in(kFrames), out(kFrames);
        qvclap::OutputEvents events;
        uint64_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            for (uint32_t i = 0; i < kFrames; ++i, ++frame) {
                const double t = static_cast<double>(frame) / 48000;
                const double db = -30 + 30 * std::sin(2 * M_PI * 2 * t);
                const float v = static_cast<float>(std::pow(10.0, db / 20) * std::sin(2 * M_PI * 440 * t));
                in.ch[0][i] = in.ch[1][i] = moving ? v : 0.0f;
            }
            events.Clear();
            inst->Process(in, nullptr, out, 0, kFrames, nullptr, &events);
            for (const clap_event_param_value_t& e : events.Values())
                if (e.param_id == 9000 && e.value > reduction) reduction = e.value;
            next += std::chrono::microseconds(kFrames * 1000000 / 48000);
            std::this_thread::sleep_until(next);
        }
        audioShare = 100 * (ThreadSeconds() - start) /
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    });

    // The host's loop: the descriptor watched with poll until the next timer
    // tick is due, then the timers.
    auto loop = [&](double forSeconds, uint64_t* timerCalls, uint64_t* fdCalls) {
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::milliseconds(periodMs);
        auto next = start + period;
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(forSeconds)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next) {
                *timerCalls += static_cast<uint64_t>(inst->RunTimers());
                next += period;
                continue;
            }
            const std::vector<int> fds = inst->Services().fdList;
            std::vector<pollfd> watch;
            for (int fd : fds) watch.push_back({fd, POLLIN, 0});
            const int ms =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
            if (poll(watch.data(), watch.size(), ms) > 0) *fdCalls += static_cast<uint64_t>(inst->RunFds());
        }
    };
    uint64_t timerCalls = 0, fdCalls = 0;
    loop(0.5, &timerCalls, &fdCalls);  // settled: drawn and shown
    timerCalls = fdCalls = 0;
    const double main0 = ThreadSeconds(), server0 = ProcessSeconds(serverPid);
    const auto start = std::chrono::steady_clock::now();
    loop(seconds, &timerCalls, &fdCalls);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mainSeconds = ThreadSeconds() - main0, server = ProcessSeconds(serverPid) - server0;
    stop = true;
    audio.join();
    g->destroy(p);
    return Result{100 * mainSeconds / wall,
                  100 * server / wall,
                  audioShare,
                  static_cast<double>(timerCalls) / wall,
                  static_cast<double>(fdCalls) / wall,
                  static_cast<double>(periodMs),
                  reduction};
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    std::string plugin = QV_CLAP_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--plugin") == 0) plugin = argv[i + 1];
    }
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--plugin PATH.clap]\n", argv[0]);
        return 2;
    }
    std::string error;
    auto module = qvclap::Module::Load(plugin, &error);
    if (!module) Fail(error.c_str());
    const char* pid = std::getenv("QV_XSERVER_PID");
    const long serverPid = pid ? std::atol(pid) : 0;
    Display* host = XOpenDisplay(nullptr);
    if (!host) Fail("no X display");
    Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1200, 500, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    std::printf(
        "One open CLAP panel on X11 through our CLAP host, %.0f s a case; processor time as a share of one core\n",
        seconds);
    std::printf("%-6s %-7s %12s %12s %12s %10s %10s %14s\n", "scale", "audio", "main thread", "X server",
                "audio thread", "timer/s", "fd/s", "reduction dB");
    for (double scale : {1.0, 2.0})
        for (bool moving : {false, true}) {
            const Result r = RunCase(*module, parent, scale, moving, seconds, serverPid);
            char server[32];
            if (serverPid > 0)
                std::snprintf(server, sizeof server, "%.2f %%", r.server);
            else
                std::snprintf(server, sizeof server, "-");
            std::printf("%-6.1f %-7s %10.2f %% %12s %10.2f %% %10.1f %10.1f %14.1f   (timer every %.0f ms)\n", scale,
                        moving ? "moving" : "silent", r.main, server, r.audio, r.timerCalls, r.fdCalls, r.reductionDb,
                        r.periodMs);
            std::fflush(stdout);
        }
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
    return 0;
}
