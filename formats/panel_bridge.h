// Between a panel on the host's main thread and its Engine on the audio
// thread, neither of them waiting for the other: the panel's edits go one
// way, the values the Engine holds (whoever set them: the host's automation,
// a state load) and the meter's reading come back.
//
// The panel edits a copy of the values (an Engine of its own, never
// activated, so the links move the same values); each value it changed is
// handed over as it stands. The audio thread takes them at its next call,
// sets them as given and tells the host (a gesture's start, the values, its
// end). Nothing is queued: a value waits as the latest one set for its slot,
// so a long drag while the audio thread is stopped loses nothing and holds no
// more than one word per value.
//
// Coming back, the audio thread publishes the Engine's values after each call
// while a panel is open (nothing while none is), and the panel adopts them
// only when every edit it handed over has been taken before them: its own
// edits never come back as older values.
#pragma once
#include <atomic>
#include <cstdint>

#include "formats/engine.h"

namespace qv::formats {

// The values a panel shows: the ParamSet's slots, then the key source (0
// Self, 1 the side-chain) and key listen.
constexpr int32_t kBridgeSlots = kParamCount + 2;
// A ParamNumber's slot in the bridge, -1 for none; and back.
int32_t BridgeSlotOf(int32_t number);
int32_t NumberOfBridgeSlot(int32_t slot);

struct BridgeValues {
    int32_t v[kBridgeSlots];
    uint32_t meterWidth;  // the LEDs lit, in pixels (dsp/meter.h)
    float reductionDb;    // the gain reduction (Engine::GainReductionDb)
};

// What the audio thread does with the panel's edits, in order for each call:
// gestures that start, each value as given, gestures that end.
struct BridgeEditSink {
    virtual void GestureBegins(int32_t number) = 0;
    virtual void Set(int32_t number, int32_t value) = 0;
    virtual void GestureEnds(int32_t number) = 0;

protected:
    ~BridgeEditSink() = default;
};

class PanelBridge {
public:
    // --- The panel's thread.
    // Whether a panel is open: the audio thread publishes only while one is.
    void SetOpen(bool open);
    bool Open() const { return open_.load(std::memory_order_acquire); }
    // A press on a box or button starts a gesture on `number`, the values it
    // sets follow, and it ends.
    void Begin(int32_t number);
    void Edit(int32_t number, int32_t value);
    void End();
    // Whether an edit, a gesture's start or end waits for the audio thread.
    bool Waiting() const;
    // The values the audio thread last published, when they are newer than
    // the last ones read here and no edit of the panel's waits (false
    // otherwise, `out` untouched).
    bool Published(BridgeValues* out);

    // --- The audio thread (or the main thread while the audio thread is
    // stopped, as CLAP's flush is called: one of them at a time).
    // Whatever waits, to `sink`; returns whether anything did.
    bool Take(BridgeEditSink& sink);
    // The Engine's values now, if a panel is open.
    void Publish(const Engine& engine);

private:
    static constexpr int32_t kWords = (kBridgeSlots + 31) / 32;
    static bool TakeBits(std::atomic<uint32_t> (&bits)[kWords], uint32_t (&out)[kWords]);

    std::atomic<bool> open_{false};
    // The panel's side: the latest value of each slot and whether it waits,
    // the gestures started and ended (each bit a slot).
    std::atomic<int32_t> edit_[kBridgeSlots] = {};
    std::atomic<uint32_t> dirty_[kWords] = {};
    std::atomic<uint32_t> begun_[kWords] = {};
    std::atomic<uint32_t> ended_[kWords] = {};
    int32_t gesture_ = -1;  // the panel's thread: the slot of the gesture under way
    // Counts of what was handed over and what was taken, to know that
    // published values come after the panel's last edit.
    std::atomic<uint32_t> posted_{0};
    std::atomic<uint32_t> taken_{0};
    // The audio thread's side: its values, written under an odd sequence
    // number, with the count of edits taken before them.
    std::atomic<uint32_t> seq_{0};
    std::atomic<int32_t> value_[kBridgeSlots] = {};
    std::atomic<uint32_t> meterWidth_{0};
    std::atomic<float> reduction_{0.0f};
    std::atomic<uint32_t> takenBefore_{0};
    uint32_t readSeq_ = 0;                // the panel's thread: the last sequence read
    uint32_t openGestures_[kWords] = {};  // the audio thread: gestures told as started
};

}  // namespace qv::formats
