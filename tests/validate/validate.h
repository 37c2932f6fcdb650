// The validator: drives the plug-in only through its four exports and the
// host record, on the test host, and checks what a strict host would check.
// Each part lives in its own file; this header holds what they share.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_host.h"

namespace qvv {

// A small, fast generator; every random choice of a run comes from the seed.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next() {
        // splitmix64
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    int32_t Range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(Below(static_cast<uint32_t>(hi - lo + 1)));
    }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    uint64_t Fork() { return Next(); }

private:
    uint64_t s_;
};

// What a run counted, for the summary at the end.
struct Figures {
    uint64_t chunksTried = 0;
    uint64_t chunksRefused = 0;
    uint64_t roundTrips = 0;
    uint64_t buffers = 0;
    uint64_t framesIn = 0;
    uint64_t automationEvents = 0;
    uint64_t chunkLoadsBetweenBuffers = 0;
    uint64_t passesStarted = 0;
    uint64_t halfWavesChecked = 0;
    uint64_t determinismRuns = 0;
    uint64_t faultsInjected = 0;
    uint64_t faultSites = 0;
    uint64_t initShutdownCycles = 0;
    uint64_t panelCycles = 0;
    uint64_t soakBuffers = 0;
    uint64_t soakEdits = 0;
    uint64_t soakAutomation = 0;
    double soakAudioSeconds = 0;
    double soakWallSeconds = 0;
    long soakMemoryStartKb = -1, soakMemoryEndKb = -1;
    long soakHeapStart = -1, soakHeapEnd = -1;
};

struct Options {
    uint64_t seed = 0;
    double seconds = 20;  // the whole budget, shared by the parts
    std::string parts = "state,buffers,faults,lifecycle,soak";
    int lifecycleCount = 200;     // FxInit/Shutdown cycles and panel cycles per state
    double soakAudioSeconds = 0;  // timeline seconds of 44.1 kHz audio per assignment (0: as the budget allows)
    int soakAssignments = 64;
    bool exhaustive = false;  // every value of every byte of the chunks
    bool verbose = false;
};

// Failures: each one printed (up to a limit per kind) with the part and the
// seed, and counted; the run fails when any was found.
void Fail(const char* part, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
uint64_t FailureCount();
void Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
extern const Options* g_options;
extern Figures g_figures;

// Seconds since the run started, and whether a part's share of the budget is spent.
double Elapsed();
struct Budget {
    double until;
    explicit Budget(double seconds);
    bool Spent() const { return Elapsed() >= until; }
};

// --- the host side (host.cpp) ---

// The record words of a message box the plug-in asked for.
struct MessageBoxSeen {
    std::string text, caption;
    int32_t style;
};
std::vector<MessageBoxSeen> MessageBoxes(const qvtest::TestHost& h);

// A chunk as the host stores it: saved into a buffer of the largest size,
// cut to the length the plug-in reported.
std::vector<uint8_t> SaveChunk(qvtest::TestHost& h, int32_t slot);
// A chunk handed back in a buffer of exactly `room` bytes (at least the
// chunk's size), so that a read past it is caught by the address sanitizer;
// the bytes after the chunk are `fill`. LoadState, or the same load from the
// automation side. Returns ArgC.
int32_t LoadChunk(qvtest::TestHost& h, int32_t slot, const std::vector<uint8_t>& chunk, size_t room, uint8_t fill = 0,
                  int32_t code = qv::kHandlerLoadState);

// The parameters of a single chunk or of one record of an all-assignments
// chunk, as the host can read them back.
constexpr int32_t kParams = 22;
constexpr int32_t kKeySourceMax = 74;
extern const int32_t kParamMax[kParams];
struct SavedAssignment {
    int32_t slot = -1;
    int32_t params[kParams] = {};
    int32_t keySource = 0;
    int32_t identity = 0, format = 0, mixer = 0, solo = 0;
};
bool ParseSingle(const std::vector<uint8_t>& c, SavedAssignment* out);
// The records and the trailer; false when the chunk is not a well-formed version 3 chunk.
bool ParseAll(const std::vector<uint8_t>& c, std::vector<SavedAssignment>* out, int32_t trailer[6]);
std::vector<uint8_t> MakeSingle(const SavedAssignment& a, int version = 3);
// Every value of a saved assignment within its range.
bool InRange(const SavedAssignment& a, std::string* why);

// Random parameters: every slot within its range, KeySource over its whole range.
void RandomParams(Rng& r, SavedAssignment* a);
// Sets every ParamNumber of a slot through RemoteSet, as a host's
// remote control would, with automation recording off.
void ApplyParams(qvtest::TestHost& h, int32_t slot, const SavedAssignment& a);

// Counts of everything the platform layer hands out, and the process's own figures.
struct ResourceCounts {
    int32_t windows, classes, objects, contexts, threads, menus, fixed, movable;
    bool operator==(const ResourceCounts&) const = default;
    std::string Text() const;
};
ResourceCounts CountResources();
long ResidentKb();      // VmRSS
long HeapInUseBytes();  // the allocator's figure (sanitizer or libc)
int ProcessThreads();
int OpenFiles();

// The host's own window message loop for a while (the panel lives on this thread).
void Pump(uint32_t ms);
// The panel window, 0 while closed; ShowPanel for a slot on a host channel.
pl::Wnd Panel();
void ShowPanelOn(qvtest::TestHost& h, int32_t slot, int32_t channel);

// The largest all-assignments chunk; the most frames the limiter holds back;
// the guard written after a buffer's room, which nothing may touch.
constexpr size_t kAllMax = 9276;
constexpr uint32_t kHeldMax = 1000;
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xC3;

// Every test host of the validator hands its commands to this: a command sent
// from inside the buffer entry is counted against the audio path, and the
// part's own handler (if any) sees each command first.
void Watch(qvtest::TestHost& h);
extern void (*g_onCommand)(qvtest::TestHost&, uint32_t code, int32_t lParam);

// --- the parts ---
void StatePart(Rng& r, double seconds);
void BufferPart(Rng& r, double seconds);
void FaultPart(Rng& r, double seconds);
void LifecyclePart(Rng& r, double seconds);
void SoakPart(Rng& r, double seconds);

}  // namespace qvv
