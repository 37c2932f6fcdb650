/*
 * Carries edits from the panel's thread to the audio thread, and the Engine's values back, through
 * atomics alone. An edit stores its value, sets its slot's bit and then raises a count; Take
 * compares that count with the last one it finished, collects the bits and calls the sink. Publish
 * writes a snapshot under a sequence number together with the count taken so far, and Published
 * accepts it when the snapshot is whole and that count equals the panel's own.
 */
#include "formats/panel_bridge.h"

namespace qv::formats {

namespace {

// These two follow the ParamSet's slots whatever their ParamNumbers are, so the arrays stay dense.
constexpr int32_t kKeySourceSlot = kParamCount;
constexpr int32_t kKeyListenSlot = kParamCount + 1;

// The bit within a slot's word, the word being slot / 32: slot 33 is bit 1 of word 1.
uint32_t Bit(int32_t slot) { return 1u << (slot % 32); }

}  // namespace

int32_t BridgeSlotOf(int32_t number) {
    if (number >= 0 && number < kParamCount) return number;
    if (number == kParamKeySource) return kKeySourceSlot;
    if (number == kParamKeyListen) return kKeyListenSlot;
    return -1;
}

int32_t NumberOfBridgeSlot(int32_t slot) {
    if (slot == kKeySourceSlot) return kParamKeySource;
    if (slot == kKeyListenSlot) return kParamKeyListen;
    return slot >= 0 && slot < kParamCount ? slot : -1;
}

void PanelBridge::SetOpen(bool open) {
    // Reopened, the panel reads whatever comes next.
    if (open) readSeq_ = 0;
    open_.store(open, std::memory_order_release);
}

void PanelBridge::Begin(int32_t number) {
    const int32_t slot = BridgeSlotOf(number);
    if (slot < 0) return;
    // One gesture is remembered at a time, so a start without an end closes the one before it.
    if (gesture_ >= 0) End();
    gesture_ = slot;
    begun_[slot / 32].fetch_or(Bit(slot), std::memory_order_release);
    // Counted after the bit is set, so a Take that sees the count also finds the bit.
    posted_.fetch_add(1, std::memory_order_release);
}

void PanelBridge::Edit(int32_t number, int32_t value) {
    const int32_t slot = BridgeSlotOf(number);
    if (slot < 0) return;
    // The value first; its bit, set with release, hands it over.
    edit_[slot].store(value, std::memory_order_relaxed);
    dirty_[slot / 32].fetch_or(Bit(slot), std::memory_order_release);
    posted_.fetch_add(1, std::memory_order_release);
}

void PanelBridge::End() {
    if (gesture_ < 0) return;
    ended_[gesture_ / 32].fetch_or(Bit(gesture_), std::memory_order_release);
    gesture_ = -1;
    posted_.fetch_add(1, std::memory_order_release);
}

bool PanelBridge::Waiting() const {
    return taken_.load(std::memory_order_acquire) != posted_.load(std::memory_order_acquire);
}

bool PanelBridge::TakeBits(std::atomic<uint32_t> (&bits)[kWords], uint32_t (&out)[kWords]) {
    bool any = false;
    for (int32_t w = 0; w < kWords; ++w) {
        // Reading and clearing are one step: a bit set meanwhile is either in this result or left
        // for the next call.
        out[w] = bits[w].exchange(0, std::memory_order_acquire);
        any = any || out[w] != 0;
    }
    return any;
}

bool PanelBridge::Take(BridgeEditSink& sink) {
    // The count before the bits: every edit it counts has set its bit already.
    const uint32_t posted = posted_.load(std::memory_order_acquire);
    if (posted == taken_.load(std::memory_order_relaxed)) return false;
    uint32_t begun[kWords], dirty[kWords], ended[kWords];
    // Ends before begins and values: an end taken with them belongs to a
    // gesture they came in, or to one already told.
    TakeBits(ended_, ended);
    TakeBits(begun_, begun);
    TakeBits(dirty_, dirty);
    for (int32_t s = 0; s < kBridgeSlots; ++s) {
        const uint32_t bit = Bit(s);
        uint32_t& open = openGestures_[s / 32];
        // A start for a slot still open keeps its bit for the last loop: an end and a new start
        // since the last call are told in that order.
        if ((begun[s / 32] & bit) && !(open & bit)) {
            sink.GestureBegins(NumberOfBridgeSlot(s));
            open |= bit;
            begun[s / 32] &= ~bit;
        }
    }
    for (int32_t s = 0; s < kBridgeSlots; ++s)
        if (dirty[s / 32] & Bit(s)) sink.Set(NumberOfBridgeSlot(s), edit_[s].load(std::memory_order_relaxed));
    for (int32_t s = 0; s < kBridgeSlots; ++s) {
        const uint32_t bit = Bit(s);
        uint32_t& open = openGestures_[s / 32];
        if ((ended[s / 32] & bit) && (open & bit)) {
            sink.GestureEnds(NumberOfBridgeSlot(s));
            open &= ~bit;
        }
        // A gesture that began again after one that ended: open from here.
        if ((begun[s / 32] & bit) && !(open & bit)) {
            sink.GestureBegins(NumberOfBridgeSlot(s));
            open |= bit;
        }
    }
    // Stores the count read at the top, not the present one: if 5 was read and an edit made it 6,
    // Waiting stays true and the next call looks again.
    taken_.store(posted, std::memory_order_release);
    return true;
}

void PanelBridge::Publish(const Engine& engine) {
    if (!open_.load(std::memory_order_acquire)) return;
    const uint32_t s = seq_.load(std::memory_order_relaxed);
    // Odd while the values are being written: 4 becomes 5 here and 6 at the end.
    seq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int32_t i = 0; i < kBridgeSlots; ++i)
        value_[i].store(engine.Value(NumberOfBridgeSlot(i)), std::memory_order_relaxed);
    meterWidth_.store(engine.MeterWidth(), std::memory_order_relaxed);
    reduction_.store(engine.GainReductionDb(), std::memory_order_relaxed);
    takenBefore_.store(taken_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    seq_.store(s + 2, std::memory_order_release);
}

bool PanelBridge::Published(BridgeValues* out) {
    const uint32_t s = seq_.load(std::memory_order_acquire);
    if ((s & 1) != 0 || s == readSeq_) return false;
    BridgeValues got;
    for (int32_t i = 0; i < kBridgeSlots; ++i) got.v[i] = value_[i].load(std::memory_order_relaxed);
    got.meterWidth = meterWidth_.load(std::memory_order_relaxed);
    got.reductionDb = reduction_.load(std::memory_order_relaxed);
    const uint32_t before = takenBefore_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed number means a Publish began during the copy, which may then mix two snapshots.
    if (seq_.load(std::memory_order_relaxed) != s) return false;
    // Values from before an edit of the panel's was taken would undo it on
    // the panel: they wait for the next ones.
    if (before != posted_.load(std::memory_order_relaxed)) return false;
    readSeq_ = s;
    *out = got;
    return true;
}

}  // namespace qv::formats
