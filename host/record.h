// The record shared with the host: 32-bit little-endian words at fixed byte
// offsets. The host owns the block; we keep its address from FxInit on and
// read or write single words through the accessors below.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

namespace qv {

// Byte offsets of the words we use. Words not listed are the host's. Who
// writes each word and what it carries is the table of the host contract,
// tests/host/record_contract_test.cpp, which checks these offsets.
enum RecOffset : uint32_t {
    kRecHostWindow = 0x000,
    kRecTextFont = 0x004,
    kRecArgA = 0x00C,
    kRecArgB = 0x010,
    kRecArgC = 0x014,
    kRecArgD = 0x01C,
    kRecArgData = 0x02C,
    kRecCommandBlock = 0x03C,  // eleven words, 0x03C..0x064: see CommandBlock below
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
    kRecMeterBlock = 0x204,  // four words, 0x204..0x210, of LinkMeter alone
    kRecMeterEffectId = 0x204,
    kRecMeterAssignment = 0x208,
    kRecMeterByteCount = 0x20C,
    kRecMeterData = 0x210,
};

constexpr uint32_t kRecordBytes = 0x214;  // the smallest record that holds every word above
constexpr uint32_t kDisplayNameBytes = 48;

// The codes FxMainHandler takes, besides the automation codes below. The
// arguments are in ArgA..ArgData; a code without a handler returns itself.
enum HandlerCode : int32_t {
    kHandlerShutdown = 1,               // stop the workers, close the panel, free everything
    kHandlerStartPass = 2,              // ArgA slot, ArgB format: the slot takes part in a pass
    kHandlerStopPass = 3,               // ArgA slot: the pass ends for it
    kHandlerShowPanel = 6,              // ArgA slot, ArgB host channel, ArgC window to open near
    kHandlerCreateAssignment = 8,       // ArgA format, ArgB host channel; the slot into NewAssignment
    kHandlerRemoveAssignment = 9,       // ArgA slot
    kHandlerLoadState = 10,             // ArgA slot or -1, ArgData chunk; ArgC 0 taken, 1 refused
    kHandlerSaveState = 11,             // ArgA slot or -1, ArgData buffer; the length into ArgB
    kHandlerSetSampleRate = 13,         // ArgA the rate in Hz
    kHandlerChannelSelected = 15,       // ArgA the host channel now selected (the panel follows it)
    kHandlerAutomationLoadState = 111,  // the same as LoadState, sent among the automation codes
};

// The host's automation and remote-display codes (params/automation.cpp).
// "Matches": ArgA is in use on host channel ArgB.
enum AutomationCode : int32_t {
    kAutoRestoreBase = 100,     // ArgA (matching) or -1 for all: LiveParams back to BaseParams, kept as prior
    kAutoSetLiveRaw = 101,      // ArgA matching: LiveParams slot ArgC := ArgD, nothing refreshed
    kAutoRedrawChanged = 102,   // redraw the panel's controls whose value differs from the prior one
    kAutoRefreshChanged = 103,  // ArgA matching: refresh (and redraw) what differs from the prior values
    kAutoSetLive = 104,         // ArgA matching: LiveParams slot ArgC := ArgD, refreshed
    kAutoRedrawSlot = 105,      // ArgA shown and matching: redraw the control of slot ArgC (button: ArgD lit)
    kAutoRemoteSet = 110,       // ParamNumber ArgB of ArgA := ArgD, as a user edit without the link report
    kAutoShowMeterValue = 114,  // ArgA: show the meter width at ArgData
    kAutoMeterSubscribe = 115,  // ArgA, ArgB the subscription: the count of meter links follows LinkMode
};

// Requests to the host (HostCommand): the code in wParam of the registered
// message, a small argument in lParam, the rest in the CommandBlock; the
// command channel (host/commands.h) sends them.
enum HostCommandCode : uint32_t {
    kCmdRunOfflinePass = 1,           // posted: run a pass with TransportState 5 over the marked section
    kCmdUndoEdit = 15,                // undo the last edit, then hand the state back through LoadState
    kCmdGetWaveViews = 16,            // lParam 1: fill the waveform views' words (0x080, 0x140..0x1C0)
    kCmdSetCursor = 17,               // lParam: move the host's edit cursor to that frame
    kCmdPanelRightClick = 19,         // a right click on the panel that no control takes
    kCmdPanelRightClickPlaying = 22,  // the same during real-time playback
    kCmdParamsEdited = 23,            // the user finished an edit of the panel's values
    kCmdPopupOpening = 25,            // a value list of the panel is about to open
    kCmdPopupClosed = 26,             // that list has closed
    kCmdShowMessageBox = 41,          // MessageBoxBlock: show a message box, the button pressed into kAnswer
    kCmdPlaceWindow = 44,             // PlaceWindowBlock: the host may move a window about to be made
    kCmdKeyListenSwitched = 50,       // lParam 1 on, 0 off; ListenChannel names the channel
    kCmdAutomationEvent = 100,        // AutomationEventBlock: record an edit as automation
    kCmdKeyFeedChanged = 101,         // KeyFeedBlock: deliver another channel (or none) as the key
    kCmdLinkEdit = 110,               // LinkEditBlock: a panel edit, for a linked host
    kCmdLinkMeter = 114,              // MeterBlock (kRecMeter...): a new meter width
    kCmdLinkPanel = 115,              // LinkPanelBlock: the panel shows an assignment, or no longer
    // Remove silence's edit commands, sent in this order by SendSplitEdits
    // (panel/commands.cpp), each carried out before its send returns. What
    // each does inside the host is the host's; the names say where it stands.
    kCmdEditOpenA = 14,          // first of every sequence
    kCmdEditOpenB = 12,          // second
    kCmdEditOpenC = 28,          // third
    kCmdEditMarkFormA = 11,      // then, in split/mark form only, this
    kCmdEditMarkFormB = 10,      // and this
    kCmdEditChannel = 24,        // lParam: the host channel the edits go to
    kCmdEditSilenceStart = 6,    // after SetCursor: a silence starts there
    kCmdEditSoundStartMark = 7,  // after SetCursor: sound starts there (split/mark form)
    kCmdEditSoundStartCut = 8,   // after SetCursor: sound starts there (automatic form)
    kCmdEditCloseA = 29,         // lParam: the host channel; after the last entry
    kCmdEditCloseB = 13,         // lParam: the host channel
    kCmdEditCloseC = 60,         // lParam: the host channel; then SetCursor back to the mark start
};

// The CommandBlock, eleven words from kRecCommandBlock on, filled before a
// host command. Each command gives the words a meaning of its own, so each
// has its own names here; a word a command does not name is left as it was.
// They are read and written with RecGet/RecSet like every word of the
// record. The block has no lock: its writers are the host's thread and,
// during a drag, the drag thread alone; LinkMeter, the meter thread's one
// command, uses the MeterBlock instead.
constexpr uint32_t kCommandBlockWords = 11;
constexpr bool InCommandBlock(uint32_t off) {
    return off >= kRecCommandBlock && off < kRecCommandBlock + 4 * kCommandBlockWords && off % 4 == 0;
}

// ShowMessageBox.
struct MessageBoxBlock {
    enum : uint32_t {
        kOwner = 0x03C,    // owner window: always 0, the host's own
        kStyle = 0x040,    // style flags (kMb... in host/commands.h)
        kZero = 0x044,     // always 0
        kAnswer = 0x048,   // written by the host: the code of the button pressed
        kX = 0x04C,        // screen position; -1: the host's choice
        kY = 0x050,        //
        kText = 0x05C,     // address word of the text
        kCaption = 0x060,  // address word of the caption
    };
};

// PlaceWindow, for a window about to be created.
struct PlaceWindowBlock {
    enum : uint32_t {
        kWidth = 0x04C,
        kHeight = 0x050,
        kWindow = 0x05C,    // 0: not created yet
        kXAddress = 0x060,  // address word of the proposed x, which the host may rewrite
        kYAddress = 0x064,  // the same for y
    };
};

// AutomationEvent.
struct AutomationEventBlock {
    enum : uint32_t {
        kEffectId = 0x03C,
        kSlot = 0x040,     // the assignment
        kChannel = 0x044,  // its host channel number
        kParam = 0x048,    // ParamSet slot
        kValue = 0x04C,
        kLowest = 0x050,   // the slot's range: always 0
        kHighest = 0x054,  // its maximum
    };
};

// KeyFeedChanged.
struct KeyFeedBlock {
    enum : uint32_t {
        kMixer = 0x03C,    // MixerNumber of the assignment
        kChannel = 0x040,  // its host channel number
        kEffectId = 0x044,
        kSlot = 0x048,        // the assignment
        kKeyChannel = 0x04C,  // host channel to deliver as the key, -1 for none
        kKeyBuffer = 0x05C,   // address word of KeyBuffer
    };
};

// LinkEdit.
struct LinkEditBlock {
    enum : uint32_t {
        kEffectId = 0x03C,
        kSlot = 0x040,   // the panel's assignment
        kParam = 0x044,  // ParamNumber (slot, 5816 KeySource, 5830 KeyListen)
        kValue = 0x04C,
    };
};

// LinkPanel.
struct LinkPanelBlock {
    enum : uint32_t {
        kEffectId = 0x03C,
        kSlot = 0x040,
        kShown = 0x044,  // 1 shown, 0 no longer shown
    };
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
