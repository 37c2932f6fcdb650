// Remove silence: an instance's key signal is judged the way its gate would
// judge it, and every place where the gate would have closed
// fully (silence begins) or begun to open from fully closed (sound begins)
// goes into a split list that the host turns into edits of its edit list.
//
// The scan drives the left gate state of the assignment (gain as GainQ20,
// ramping, holdCount) with gateThresh (sample units), gateAttackStep and
// gateReleaseStep (GainQ20 per frame) and gateHoldFrames. The key counts as
// above the threshold when either key sample, or its negation taken as a
// 32-bit word, is at least gateThresh: a 32-bit key of 0x80000000 negates to
// itself and never counts, a 16-bit -32768 counts as 32768. The reverse
// switch, the gate switch and the floor as a lower limit play no part; the
// gain starts wherever the pass's refresh left it (the floor, or unity in
// reverse mode).
//
// Split list layout in the WorkBuffer: entries of 8 bytes, the frame
// position as a 32-bit little-endian word, the kind (1 silence begins, 0
// sound begins) in byte 4, bytes 5..7 zero. The first entry at position 0
// ends the list. The WorkBuffer is zeroed at the pass start and the last 16
// bytes are never written, so a full list still ends there.
#include <cstring>

#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "offline/offline.h"
#include "state/dsp_state.h"

namespace qv {

namespace {

constexpr uint32_t kEntryBytes = 8;

uint8_t* ListBase(const SilenceScan& g) { return g.owner ? g.owner->WorkBuffer : nullptr; }

// The scan's working copy of everything that changes per frame: kept in
// locals for the buffer and written back once at its end.
struct Run {
    uint8_t* list;
    uint32_t gain;  // GainQ20, compared signed as the gate does
    int32_t ramping;
    int32_t hold;
    uint32_t pos;
    uint32_t lastSplit;
    uint32_t openingStart;
    uint32_t cursor;
    int32_t overflow;

    void Append(uint32_t position, uint8_t kind) {
        lastSplit = position;
        // A full list drops every further entry; the finish warns about it.
        if (overflow) return;
        uint8_t* e = list + cursor * kEntryBytes;
        std::memcpy(e, &position, 4);
        e[4] = kind;
        e[5] = e[6] = e[7] = 0;
        if (++cursor == static_cast<uint32_t>(kSplitEntries)) overflow = 1;
    }

    // The gain has reached unity after an opening from fully closed. Sound
    // is taken to begin one opening time before the key rose, so that the
    // start of the sound is kept. When that point lies at or before the most
    // recent split, the silence that split began was shorter than the
    // reopening needs: it is taken out of the list again.
    void OpeningDone() {
        const uint32_t took = pos - openingStart;
        if (took <= openingStart) {
            const uint32_t s = openingStart - took;
            if (s > lastSplit) {
                Append(s, 0);
            } else if (cursor > 0) {
                --cursor;
                const uint32_t none = 0;
                std::memcpy(list + cursor * kEntryBytes, &none, 4);
            }
        }
        openingStart = 0;
    }

    // One frame by the rule, for the frames the fast paths below do not take.
    void Frame(bool above, const CoefSet& c) {
        if (ramping) {
            // The key is not examined while the gain ramps.
            gain += c.gateAttackStep;
            if (static_cast<int32_t>(gain) >= static_cast<int32_t>(kUnityQ20)) {
                gain = kUnityQ20;
                ramping = 0;
                if (openingStart != 0) OpeningDone();
            }
        } else if (above) {
            hold = c.gateHoldFrames;
            if (gain != kUnityQ20) {
                ramping = 1;
                // A key that first rises at timeline frame 0 leaves no opening
                // start, since 0 means none: no sound start is recorded for it.
                if (gain == 0) openingStart = pos;
            }
        } else if (gain != 0) {
            if (--hold == 0) {
                hold = 1;  // from here every quiet frame makes one release step
                gain -= c.gateReleaseStep;
                // A release that lands exactly on 0 closes the gate as well
                // as one that passes below it; otherwise a pause whose steps
                // reach 0 exactly would never begin.
                if (static_cast<int32_t>(gain) <= 0) {
                    gain = 0;
                    Append(pos, 1);
                }
            }
        }
        ++pos;
    }

    // `count` frames whose key stays below the threshold, not ramping: the
    // hold counts down, then every frame makes one release step until the
    // gain reaches 0, where silence begins.
    void Quiet(uint32_t count, const CoefSet& c) {
        if (count == 0) return;
        if (gain == 0) {
            pos += count;
            return;
        }
        const uint32_t step = c.gateReleaseStep;
        if (hold < 1 || step == 0 || step > kUnityQ20 || static_cast<int32_t>(gain) <= 0 || gain > kUnityQ20) {
            for (uint32_t i = 0; i < count; ++i) Frame(false, c);
            return;
        }
        const uint32_t waiting = static_cast<uint32_t>(hold) - 1;  // frames that only count down
        if (count <= waiting) {
            hold -= static_cast<int32_t>(count);
            pos += count;
            return;
        }
        hold = 1;
        const uint32_t steps = count - waiting;
        const uint32_t toZero = (gain + step - 1) / step;  // steps that take the gain to 0 or below
        if (steps < toZero) {
            gain -= steps * step;
        } else {
            gain = 0;
            Append(pos + waiting + toZero - 1, 1);
        }
        pos += count;
    }

    // Ramping frames up to `left`: the gain rises by the attack step per
    // frame; the frame that reaches unity ends the ramp.
    uint32_t Ramp(uint32_t left, const CoefSet& c) {
        const uint32_t step = c.gateAttackStep;
        if (step == 0 && static_cast<int32_t>(gain) >= 0 && gain < kUnityQ20) {
            pos += left;  // a ramp that never moves
            return left;
        }
        if (step == 0 || step > kUnityQ20 || static_cast<int32_t>(gain) < 0 || gain >= kUnityQ20) {
            Frame(false, c);
            return 1;
        }
        const uint32_t need = (kUnityQ20 - gain + step - 1) / step;
        if (need > left) {
            gain += left * step;
            pos += left;
            return left;
        }
        gain += (need - 1) * step;
        pos += need - 1;
        Frame(false, c);  // the frame that reaches unity
        return need;
    }
};

// 1 for a key sample at or above the threshold in magnitude; the magnitude
// is the sample's negation for a negative sample, taken as a 32-bit word.
template <typename S>
inline uint8_t Above(S x, int32_t thresh) {
    const int32_t v = x;
    const uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return static_cast<int32_t>(m) >= thresh ? 1 : 0;
}

constexpr uint32_t kBlockFrames = 64;

template <typename S>
void ScanOf(SilenceScan& g, const uint8_t* keyBuffer, uint32_t length, const CoefSet& c, GateChannel& gate) {
    const uint32_t frames = length / (2 * sizeof(S));
    const S* key = reinterpret_cast<const S*>(keyBuffer);
    const int32_t thresh = c.gateThresh;
    Run r{ListBase(g), gate.gain,      gate.ramping, gate.holdCount, g.scanPosition,
          g.lastSplit, g.openingStart, g.cursor,     g.overflow};
    // While the gain stays at unity, each loud frame sets the hold back to
    // its full count; a whole block can be taken at once when the hold
    // cannot run out inside it.
    const bool bulkOpen = c.gateHoldFrames >= static_cast<int32_t>(kBlockFrames);

    alignas(8) uint8_t flag[2 * kBlockFrames];
    uint32_t i = 0;
    while (i < frames) {
        if (r.ramping) {
            i += r.Ramp(frames - i, c);
            continue;
        }
        const uint32_t n = frames - i < kBlockFrames ? frames - i : kBlockFrames;
        const S* k = key + 2 * i;
        for (uint32_t j = 0; j < 2 * n; ++j) flag[j] = Above(k[j], thresh);
        for (uint32_t j = 2 * n; j < 2 * kBlockFrames; ++j) flag[j] = 0;
        // The first and last loud frame of the block, from the flags read
        // eight at a time.
        uint32_t first = n, last = 0;
        for (uint32_t w = 0; w < 2 * kBlockFrames / 8; ++w) {
            uint64_t bits;
            std::memcpy(&bits, flag + 8 * w, 8);
            if (bits) {
                first = (8 * w + static_cast<uint32_t>(__builtin_ctzll(bits)) / 8) / 2;
                break;
            }
        }
        if (first == n) {
            r.Quiet(n, c);
            i += n;
            continue;
        }
        r.Quiet(first, c);
        i += first;
        if (r.gain == kUnityQ20 && bulkOpen) {
            for (uint32_t w = 2 * kBlockFrames / 8; w-- > 0;) {
                uint64_t bits;
                std::memcpy(&bits, flag + 8 * w, 8);
                if (bits) {
                    last = (8 * w + 7 - static_cast<uint32_t>(__builtin_clzll(bits)) / 8) / 2;
                    break;
                }
            }
            // Open and loud: the hold is full after the last loud frame and
            // counts down over the quiet frames behind it.
            r.hold = c.gateHoldFrames - static_cast<int32_t>(n - 1 - last);
            r.pos += n - first;
            i = i - first + n;
            continue;
        }
        r.Frame(true, c);
        ++i;
    }

    gate.gain = r.gain;
    gate.ramping = r.ramping;
    gate.holdCount = r.hold;
    g.scanPosition = r.pos;
    g.lastSplit = r.lastSplit;
    g.openingStart = r.openingStart;
    g.cursor = r.cursor;
    g.overflow = r.overflow;
}

}  // namespace

void RemoveSilenceReset(OfflineState& st, const Instance* owner, int32_t hostChannel, uint32_t markStart,
                        uint32_t markEnd, bool layOut) {
    SilenceScan& g = st.silence;
    g.markStart = markStart;
    g.markEnd = markEnd;
    g.lastSplit = 0;
    g.openingStart = 0;
    g.scanPosition = 0;
    if (!layOut) {
        // A pass that is not offline lays out no list, and its limiter may
        // fill the WorkBuffer: nothing there is a split list any more.
        g.owner = nullptr;
        return;
    }
    g.owner = owner && owner->WorkBuffer ? owner : nullptr;
    g.cursor = 0;
    g.overflow = 0;
    g.hostChannel = hostChannel;
}

void RemoveSilenceBuffer(OfflineState& st, Instance& s, const Workspace& w, const OfflineBuffer& b) {
    SilenceScan& g = st.silence;
    // Only the instance whose WorkBuffer holds this pass's list is scanned.
    if (&s != g.owner || !ListBase(g) || !w.keyBuffer) return;
    if (b.length < FrameBytesOf(b.format)) return;  // an empty buffer is skipped
    st.position = b.position;
    g.scanPosition = b.position;
    ForSampleType(b.format, [&]<typename S>() { ScanOf<S>(g, w.keyBuffer, b.length, s.Coef, s.Dsp.gate[0]); });
}

SilenceFinish RemoveSilenceFinish(OfflineState& st, const Instance& s, bool offline) {
    SilenceScan& g = st.silence;
    SilenceFinish f{offline && g.overflow != 0, false};
    g.cursor = 0;  // the list is read again from its first entry
    // Only the offline pass that laid the list out, and whose scan saw a
    // buffer and got to the mark end, changes the host's edit list: a pass
    // stopped early, or a real-time pass whose WorkBuffer held the limiter's
    // audio, sends nothing.
    const bool reached = st.position != kNoOfflinePosition && g.scanPosition >= g.markEnd;
    f.sendEdits = offline && &s == g.owner && ListBase(g) && reached;
    return f;
}

int32_t SplitCount(const OfflineState& st) {
    const uint8_t* list = ListBase(st.silence);
    if (!list) return 0;
    int32_t n = 0;
    for (; n < kSplitEntries; ++n) {
        uint32_t p;
        std::memcpy(&p, list + static_cast<uint32_t>(n) * kEntryBytes, 4);
        if (p == 0) break;
    }
    return n;
}

uint32_t SplitPosition(const OfflineState& st, int32_t index) {
    const uint8_t* list = ListBase(st.silence);
    if (!list || index < 0 || index >= kSplitEntries) return 0;
    uint32_t p;
    std::memcpy(&p, list + static_cast<uint32_t>(index) * kEntryBytes, 4);
    return p;
}

int32_t SplitKind(const OfflineState& st, int32_t index) {
    const uint8_t* list = ListBase(st.silence);
    if (!list || index < 0 || index >= kSplitEntries) return 0;
    return list[static_cast<uint32_t>(index) * kEntryBytes + 4];
}

}  // namespace qv
