// quorvanel_validate: the plug-in checked through its four exports and the
// host record, as the strict plug-in validators check theirs.
//
//   quorvanel_validate [--seed N] [--seconds S] [--parts state,buffers,...]
//                      [--lifecycle-count N] [--soak-audio-seconds A]
//                      [--soak-assignments N] [--exhaustive] [--verbose]
//
// The seed is printed first; the same seed and budget repeat the same run
// (the soak's second thread aside). The budget is shared out between the
// parts; the soak runs at least its audio length unless the budget ends first.
// Exit status 0 when nothing was found, 1 otherwise.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/hooks.h"
#include "tests/validate/purity.h"
#include "tests/validate/validate.h"

namespace qvv {

const Options* g_options = nullptr;
Figures g_figures;

namespace {

std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();
uint64_t g_failures = 0;
constexpr uint64_t kPrintedFailures = 40;

bool HasPart(const Options& o, const char* part) {
    std::string list = "," + o.parts + ",";
    return list.find(std::string(",") + part + ",") != std::string::npos;
}

void Usage() {
    std::printf(
        "usage: quorvanel_validate [--seed N] [--seconds S] [--parts LIST] [--lifecycle-count N]\n"
        "                          [--soak-audio-seconds A] [--soak-assignments N] [--exhaustive] [--verbose]\n"
        "  parts: state, buffers, faults, lifecycle, soak (default: all)\n");
}

}  // namespace

void Fail(const char* part, const char* fmt, ...) {
    ++g_failures;
    if (g_failures > kPrintedFailures) return;
    std::printf("FAIL [%s] ", part);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf("  (seed %llu)\n", static_cast<unsigned long long>(g_options->seed));
    std::fflush(stdout);
}

uint64_t FailureCount() { return g_failures; }

void Note(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

double Elapsed() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count(); }

Budget::Budget(double seconds) : until(Elapsed() + seconds) {}

}  // namespace qvv

int main(int argc, char** argv) {
    using namespace qvv;
    purity::Install();
    Options o;
    o.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seed")
            o.seed = std::strtoull(value(), nullptr, 10);
        else if (a == "--seconds")
            o.seconds = std::atof(value());
        else if (a == "--parts")
            o.parts = value();
        else if (a == "--lifecycle-count")
            o.lifecycleCount = std::atoi(value());
        else if (a == "--soak-audio-seconds")
            o.soakAudioSeconds = std::atof(value());
        else if (a == "--soak-assignments")
            o.soakAssignments = std::atoi(value());
        else if (a == "--exhaustive")
            o.exhaustive = true;
        else if (a == "--verbose")
            o.verbose = true;
        else {
            Usage();
            return 2;
        }
    }
    g_options = &o;
    std::printf("quorvanel_validate --seed %llu --seconds %g --parts %s\n", static_cast<unsigned long long>(o.seed),
                o.seconds, o.parts.c_str());
    std::printf("interposition: %s\n", purity::Mechanism());
    std::fflush(stdout);

    // The parts' shares of the budget; parts left out give theirs to the others.
    struct Part {
        const char* name;
        void (*run)(Rng&, double);
        double share;
    };
    const Part parts[] = {
        {"state", StatePart, 0.25},         {"buffers", BufferPart, 0.30}, {"faults", FaultPart, 0.15},
        {"lifecycle", LifecyclePart, 0.15}, {"soak", SoakPart, 0.15},
    };
    double shares = 0;
    for (const Part& p : parts)
        if (HasPart(o, p.name)) shares += p.share;
    Rng root(o.seed);
    for (const Part& p : parts) {
        uint64_t partSeed = root.Fork();  // every part has its own stream, whichever run
        if (!HasPart(o, p.name)) continue;
        Rng r(partSeed);
        double seconds = o.seconds * p.share / shares;
        double start = Elapsed();
        uint64_t before = FailureCount();
        p.run(r, seconds);
        std::printf("part %-9s %6.1f s  %s\n", p.name, Elapsed() - start, FailureCount() == before ? "ok" : "FAILED");
        std::fflush(stdout);
    }

    const Figures& f = g_figures;
    std::printf("\nfigures\n");
    std::printf("  chunks tried %llu (refused %llu), round trips %llu\n", (unsigned long long)f.chunksTried,
                (unsigned long long)f.chunksRefused, (unsigned long long)f.roundTrips);
    std::printf("  buffers %llu (%llu frames), automation events %llu, chunk loads between buffers %llu, passes %llu\n",
                (unsigned long long)f.buffers, (unsigned long long)f.framesIn, (unsigned long long)f.automationEvents,
                (unsigned long long)f.chunkLoadsBetweenBuffers, (unsigned long long)f.passesStarted);
    std::printf("  half-waves checked against the ceiling %llu, schedules run twice %llu\n",
                (unsigned long long)f.halfWavesChecked, (unsigned long long)f.determinismRuns);
    std::printf("  faults injected %llu at %llu sites\n", (unsigned long long)f.faultsInjected,
                (unsigned long long)f.faultSites);
    std::printf("  FxInit/Shutdown cycles %llu, panel open/close cycles %llu\n",
                (unsigned long long)f.initShutdownCycles, (unsigned long long)f.panelCycles);
    if (f.soakWallSeconds > 0)
        std::printf(
            "  soak: %.1f s of audio per assignment in %.1f s, %llu buffers, %llu panel edits, %llu automation "
            "events; resident %ld kB -> %ld kB, heap %ld -> %ld bytes\n",
            f.soakAudioSeconds, f.soakWallSeconds, (unsigned long long)f.soakBuffers, (unsigned long long)f.soakEdits,
            (unsigned long long)f.soakAutomation, f.soakMemoryStartKb, f.soakMemoryEndKb, f.soakHeapStart,
            f.soakHeapEnd);
    std::printf(
        "  audio path: %llu allocations, %llu frees, %llu locks, %llu platform calls, %llu host commands "
        "(interposition saw %llu allocations, %llu locks, %llu platform calls in all)\n",
        (unsigned long long)purity::Count(purity::kAlloc), (unsigned long long)purity::Count(purity::kFree),
        (unsigned long long)purity::Count(purity::kLock), (unsigned long long)purity::Count(purity::kPlatform),
        (unsigned long long)purity::Count(purity::kHostCommand), (unsigned long long)purity::Observed(purity::kAlloc),
        (unsigned long long)purity::Observed(purity::kLock), (unsigned long long)purity::Observed(purity::kPlatform));
    if (purity::Report()) Fail("purity", "calls from inside FxProcessBuffer (listed above)");
    // The interposition must be live, or the purity check proves nothing.
    if (purity::Observed(purity::kAlloc) == 0 || purity::Observed(purity::kPlatform) == 0)
        Fail("purity", "the interposition saw no allocation or no platform call at all");
    std::printf("\n%s: %llu failure(s); seed %llu\n", FailureCount() ? "FAILED" : "PASSED",
                (unsigned long long)FailureCount(), (unsigned long long)o.seed);
    return FailureCount() ? 1 : 0;
}
