// The record shared with the host: 32-bit little-endian words at fixed byte
// offsets. The host owns the block; we keep its address from FxInit on and
// read or write single words through the accessors below.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

namespace qv {

// Byte offsets of the words we use. Words not listed are the host's.
enum RecOffset : uint32_t {
    kRecHostWindow = 0x000,
    kRecTextFont = 0x004,
    kRecArgA = 0x00C,
    kRecArgB = 0x010,
    kRecArgC = 0x014,
    kRecArgD = 0x01C,
    kRecArgData = 0x02C,
    kRecCommandBlock = 0x03C,  // eleven words, 0x03C..0x064
    kRecCmd3C = 0x03C,
    kRecCmd40 = 0x040,
    kRecCmd44 = 0x044,
    kRecCmd48 = 0x048,
    kRecCmd4C = 0x04C,
    kRecCmd50 = 0x050,
    kRecCmd54 = 0x054,
    kRecCmd5C = 0x05C,
    kRecCmd60 = 0x060,
    kRecCmd64 = 0x064,
    kRecLastInputChannel = 0x06C,
    kRecLastReturnChannel = 0x070,
    kRecWaveViewBWindow = 0x080,
    kRecSampleRate = 0x084,
    kRecDisplayName = 0x09C,  // 48 bytes of text
    kRecEffectId = 0x0CC,
    kRecNewAssignment = 0x0D0,
    kRecListenChannel = 0x0D4,
    kRecKeyFeedWanted = 0x0E0,
    kRecTransportState = 0x0E8,
    kRecBufferBytes = 0x0EC,
    kRecProcessSwitch = 0x0F0,
    kRecSampleFormat = 0x0F4,
    kRecBufferCapacity = 0x0F8,
    kRecBufferPosition = 0x0FC,
    kRecPlayPosition = 0x100,
    kRecMarkStart = 0x104,
    kRecMarkEnd = 0x108,
    kRecWaveViewAWindow = 0x140,
    kRecWaveViewAOffset = 0x154,
    kRecWaveViewAScale = 0x16C,
    kRecWaveViewALane1 = 0x170,
    kRecWaveViewALane2 = 0x174,
    kRecWaveViewATop = 0x17C,
    kRecWaveViewABottom = 0x180,
    kRecWaveViewALeft = 0x184,
    kRecWaveViewARight = 0x188,
    kRecWaveViewAValid = 0x18C,
    kRecWaveViewBScale = 0x190,
    kRecWaveViewBLane1 = 0x194,
    kRecWaveViewBLane2 = 0x198,
    kRecWaveViewBTop = 0x1A0,
    kRecWaveViewBBottom = 0x1A4,
    kRecWaveViewBLeft = 0x1A8,
    kRecWaveViewBRight = 0x1AC,
    kRecWaveViewBOffset = 0x1B0,
    kRecWaveViewBChannel = 0x1B4,
    kRecWaveViewBValid = 0x1C0,
    kRecAutomationRecording = 0x1C4,
    kRecLinkMode = 0x1C8,
    kRecScreenWidth = 0x1CC,
    kRecScreenHeight = 0x1D0,
    kRecLiveMixHost = 0x1D4,
    kRecMixerNumber = 0x1D8,
    kRecSoloBus = 0x1DC,
    kRecMeterBlock = 0x204,  // four words, 0x204..0x210
    kRecMeterEffectId = 0x204,
    kRecMeterAssignment = 0x208,
    kRecMeterByteCount = 0x20C,
    kRecMeterData = 0x210,
};

constexpr uint32_t kRecordBytes = 0x214;  // the smallest record that holds every word above
constexpr uint32_t kDisplayNameBytes = 48;

// Requests to the host (HostCommand), the code in wParam of the registered
// message; the command channel (panel/commands.h) sends them.
enum HostCommandCode : uint32_t {
    kCmdRunOfflinePass = 1,
    kCmdUndoEdit = 15,
    kCmdGetWaveViews = 16,
    kCmdSetCursor = 17,
    kCmdPanelRightClick = 19,
    kCmdPanelRightClickPlaying = 22,
    kCmdParamsEdited = 23,
    kCmdPopupOpening = 25,
    kCmdPopupClosed = 26,
    kCmdShowMessageBox = 41,
    kCmdPlaceWindow = 44,
    kCmdKeyListenSwitched = 50,
    kCmdAutomationEvent = 100,
    kCmdKeyFeedChanged = 101,
    kCmdLinkEdit = 110,
    kCmdLinkMeter = 114,
    kCmdLinkPanel = 115,
};

// The record's address, kept from FxInit for the library's whole life.
extern uint8_t* g_record;

// The host's thread, the drag thread and the meter thread all read words of
// the record while the host may write others: each word is read and written
// whole, as one relaxed atomic access (the host's record is a block of
// aligned 32-bit words). The record is the host's memory, laid out by the
// host as plain words at fixed offsets, so it cannot be made of shared words
// (state/shared_word.h): this accessor is the one place besides that header
// that takes a word through std::atomic_ref.
inline std::atomic_ref<int32_t> RecWord(uint32_t off) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(g_record + off));
}
inline int32_t RecGet(uint32_t off) { return RecWord(off).load(std::memory_order_relaxed); }
inline uint32_t RecGetU(uint32_t off) { return static_cast<uint32_t>(RecGet(off)); }
inline void RecSet(uint32_t off, int32_t v) { RecWord(off).store(v, std::memory_order_relaxed); }

}  // namespace qv
