// The host contract as a table: every word of the record with its offset,
// the side that writes it and what it carries, every code either side sends
// and the message-box styles, each with the number the host knows it by.
// The numbers here are written out, not taken from the code, so that a name
// that moves, a word that overlaps another or a code that changes is caught
// here first: every host depends on them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "host/commands.h"
#include "host/record.h"

namespace {

using namespace qv;

// One row serves two kinds of word: a word of the record itself, and a word inside the
// CommandBlock as one command uses it. The rows are filled by position, so the order of the fields
// matters: command and name are both plain strings, and swapping them would still compile but
// would turn a record word into a command's word.
struct RecordWord {
    // Taken from the constants in the headers, so it follows the code when a constant changes. The
    // checks on the CommandBlock use this value, since it is the one the code really addresses.
    uint32_t named;       // the name the code uses
    // Typed in by hand and never computed from a constant, or the comparison with named would
    // compare a value with itself. The checks on order, gaps and record size also use it, so a
    // moved constant is reported once, on its own row, and does not upset the rows after it.
    uint32_t offset;      // the host's byte offset
    // Tells where the word ends, and so the lowest offset the next record word may have.
    // DisplayName at 0x09C with 48 bytes ends at 0x0CC, exactly where EffectId starts. For a
    // command's word the length is not used.
    uint32_t bytes;       // 4, except for a text or a block
    // Null sends the row through the order and overlap check; a name sends it through the block
    // check instead. Rows with the same text here form one group.
    const char* command;  // the command that gives a CommandBlock word its meaning, or null
    // Used only in failure messages, so it may differ from the constant's spelling.
    const char* name;
    // For the reader only: no check looks at the writer or at what the word carries, so both must
    // be kept up to date by hand when the contract changes.
    const char* writer;
    const char* carries;
};

// Eleven words of 4 bytes. From 0x03C the block runs up to 0x068, and its last word starts at
// 0x064, which PlaceWindow uses for the address of y. The number is written out here so that the
// test can hold the code's own word count against it.
constexpr uint32_t kBlockBytes = 44;  // the CommandBlock: eleven words

// clang-format off
const RecordWord kRecord[] = {
    {kRecHostWindow,          0x000, 4, nullptr, "HostWindow",          "host, before FxInit",        "its main window: target of every host command, owner of the panel"},
    {kRecTextFont,            0x004, 4, nullptr, "TextFont",            "host, before FxInit",        "the font of every text the plug-in draws"},
    {kRecArgA,                0x00C, 4, nullptr, "ArgA",                "host, before a handler code", "as a rule the slot (-1: all where allowed); the format for CreateAssignment, the rate for SetSampleRate, the channel for ChannelSelected"},
    {kRecArgB,                0x010, 4, nullptr, "ArgB",                "host; plug-in at SaveState", "as a rule the host channel; the format for StartPass, ParamNumber for RemoteSet, the subscription for MeterSubscribe; SaveState's chunk length"},
    {kRecArgC,                0x014, 4, nullptr, "ArgC",                "host; plug-in at LoadState", "ShowPanel's anchor window, the ParamSet slot of the automation sets; LoadState's answer (0 taken, 1 refused)"},
    {kRecArgD,                0x01C, 4, nullptr, "ArgD",                "host; plug-in at StartPass", "the value of the automation sets and RemoteSet; StartPass: the key's host channel"},
    {kRecArgData,             0x02C, 4, nullptr, "ArgData",             "host; plug-in at StartPass", "address word: the chunk buffer, the meter value; StartPass: KeyBuffer"},
    {kRecCommandBlock,        0x03C, kBlockBytes, nullptr, "CommandBlock", "plug-in; the host answers a message box", "eleven words that each command names for itself (below)"},
    {MessageBoxBlock::kOwner,   0x03C, 4, "ShowMessageBox", "owner",    "plug-in", "always 0: the host's own window"},
    {MessageBoxBlock::kStyle,   0x040, 4, "ShowMessageBox", "style",    "plug-in", "the style flags"},
    {MessageBoxBlock::kZero,    0x044, 4, "ShowMessageBox", "zero",     "plug-in", "always 0"},
    {MessageBoxBlock::kAnswer,  0x048, 4, "ShowMessageBox", "answer",   "host",     "the code of the button pressed"},
    {MessageBoxBlock::kX,       0x04C, 4, "ShowMessageBox", "x",        "plug-in", "screen x; -1: the host's choice"},
    {MessageBoxBlock::kY,       0x050, 4, "ShowMessageBox", "y",        "plug-in", "screen y; -1: the host's choice"},
    {MessageBoxBlock::kText,    0x05C, 4, "ShowMessageBox", "text",     "plug-in", "address word of the text"},
    {MessageBoxBlock::kCaption, 0x060, 4, "ShowMessageBox", "caption",  "plug-in", "address word of the caption"},
    {PlaceWindowBlock::kWidth,    0x04C, 4, "PlaceWindow", "width",     "plug-in", "the window's width"},
    {PlaceWindowBlock::kHeight,   0x050, 4, "PlaceWindow", "height",    "plug-in", "its height"},
    {PlaceWindowBlock::kWindow,   0x05C, 4, "PlaceWindow", "window",    "plug-in", "the window; 0 while not yet created"},
    {PlaceWindowBlock::kXAddress, 0x060, 4, "PlaceWindow", "x address", "plug-in", "address word of the proposed x, which the host may rewrite"},
    {PlaceWindowBlock::kYAddress, 0x064, 4, "PlaceWindow", "y address", "plug-in", "the same for y"},
    {AutomationEventBlock::kEffectId, 0x03C, 4, "AutomationEvent", "effect",  "plug-in", "EffectId"},
    {AutomationEventBlock::kSlot,     0x040, 4, "AutomationEvent", "slot",    "plug-in", "the assignment"},
    {AutomationEventBlock::kChannel,  0x044, 4, "AutomationEvent", "channel", "plug-in", "its host channel"},
    {AutomationEventBlock::kParam,    0x048, 4, "AutomationEvent", "param",   "plug-in", "the ParamSet slot"},
    {AutomationEventBlock::kValue,    0x04C, 4, "AutomationEvent", "value",   "plug-in", "the new value"},
    {AutomationEventBlock::kLowest,   0x050, 4, "AutomationEvent", "lowest",  "plug-in", "the slot's lowest value, 0"},
    {AutomationEventBlock::kHighest,  0x054, 4, "AutomationEvent", "highest", "plug-in", "the slot's highest value"},
    {KeyFeedBlock::kMixer,      0x03C, 4, "KeyFeedChanged", "mixer",       "plug-in", "MixerNumber of the assignment"},
    {KeyFeedBlock::kChannel,    0x040, 4, "KeyFeedChanged", "channel",     "plug-in", "its host channel"},
    {KeyFeedBlock::kEffectId,   0x044, 4, "KeyFeedChanged", "effect",      "plug-in", "EffectId"},
    {KeyFeedBlock::kSlot,       0x048, 4, "KeyFeedChanged", "slot",        "plug-in", "the assignment"},
    {KeyFeedBlock::kKeyChannel, 0x04C, 4, "KeyFeedChanged", "key channel", "plug-in", "the host channel to deliver as its key, -1 for none"},
    {KeyFeedBlock::kKeyBuffer,  0x05C, 4, "KeyFeedChanged", "key buffer",  "plug-in", "address word of KeyBuffer"},
    {LinkEditBlock::kEffectId, 0x03C, 4, "LinkEdit", "effect", "plug-in", "EffectId"},
    {LinkEditBlock::kSlot,     0x040, 4, "LinkEdit", "slot",   "plug-in", "the panel's assignment"},
    {LinkEditBlock::kParam,    0x044, 4, "LinkEdit", "param",  "plug-in", "the ParamNumber edited"},
    {LinkEditBlock::kValue,    0x04C, 4, "LinkEdit", "value",  "plug-in", "the new value"},
    {LinkPanelBlock::kEffectId, 0x03C, 4, "LinkPanel", "effect", "plug-in", "EffectId"},
    {LinkPanelBlock::kSlot,     0x040, 4, "LinkPanel", "slot",   "plug-in", "the assignment"},
    {LinkPanelBlock::kShown,    0x044, 4, "LinkPanel", "shown",  "plug-in", "1 shown on the panel, 0 no longer"},
    {kRecLastInputChannel,    0x06C, 4, nullptr, "LastInputChannel",    "host, before FxInit",       "the highest channel identity that is an input"},
    {kRecLastReturnChannel,   0x070, 4, nullptr, "LastReturnChannel",   "host, before FxInit",       "the highest that is a return; above it, outputs"},
    {kRecWaveViewBWindow,     0x080, 4, nullptr, "WaveViewB window",    "host, at GetWaveViews",     "the second waveform view"},
    {kRecSampleRate,          0x084, 4, nullptr, "SampleRate",          "host, before FxInit",       "the rate in Hz"},
    {kRecDisplayName,         0x09C, kDisplayNameBytes, nullptr, "DisplayName", "plug-in, in FxInit", "48 bytes: the name the host shows, NUL-terminated"},
    {kRecEffectId,            0x0CC, 4, nullptr, "EffectId",            "host, before FxInit",       "the host's name for this effect, copied into the reports"},
    {kRecNewAssignment,       0x0D0, 4, nullptr, "NewAssignment",       "plug-in",                   "CreateAssignment's slot, -1 for none"},
    {kRecListenChannel,       0x0D4, 4, nullptr, "ListenChannel",       "plug-in",                   "the panel's host channel, before KeyListenSwitched"},
    {kRecKeyFeedWanted,       0x0E0, 4, nullptr, "KeyFeedWanted",       "plug-in sets, host clears", "1: StartPass asks for a host channel as the key"},
    {kRecTransportState,      0x0E8, 4, nullptr, "TransportState",      "host, before StartPass",    "1 real-time playback, 5 an offline pass"},
    {kRecBufferBytes,         0x0EC, 4, nullptr, "BufferBytes",         "host before, plug-in after a buffer", "bytes in the buffer, then bytes left in it"},
    {kRecProcessSwitch,       0x0F0, 4, nullptr, "ProcessSwitch",       "host, per buffer",          "2: process; anything else leaves the buffer alone"},
    {kRecSampleFormat,        0x0F4, 4, nullptr, "SampleFormat",        "host, per buffer",          "2 16-bit, 4 24-bit in 32-bit words"},
    {kRecBufferCapacity,      0x0F8, 4, nullptr, "BufferCapacity",      "host, before FxInit",       "the size of the key buffers, the bound of BufferBytes"},
    {kRecBufferPosition,      0x0FC, 4, nullptr, "BufferPosition",      "host, per buffer",          "the frame position of the buffer's first frame"},
    {kRecPlayPosition,        0x100, 4, nullptr, "PlayPosition",        "host, before FxChangePosition", "the playback position in frames"},
    {kRecMarkStart,           0x104, 4, nullptr, "MarkStart",           "host, before StartPass",    "first frame of the marked section"},
    {kRecMarkEnd,             0x108, 4, nullptr, "MarkEnd",             "host, before StartPass",    "end frame of the marked section"},
    {kRecWaveViewAWindow,     0x140, 4, nullptr, "WaveViewA window",    "host, at GetWaveViews",     "the first waveform view"},
    {kRecWaveViewAOffset,     0x154, 4, nullptr, "WaveViewA offset",    "host, at GetWaveViews",     "added to the lane centre"},
    {kRecWaveViewAScale,      0x16C, 4, nullptr, "WaveViewA scale",     "host, at GetWaveViews",     "24-bit sample units per pixel"},
    {kRecWaveViewALane1,      0x170, 4, nullptr, "WaveViewA lane 1",    "host, at GetWaveViews",     "centre y of the first lane"},
    {kRecWaveViewALane2,      0x174, 4, nullptr, "WaveViewA lane 2",    "host, at GetWaveViews",     "centre y of the second lane (lane 1 again for one lane)"},
    {kRecWaveViewATop,        0x17C, 4, nullptr, "WaveViewA top",       "host, at GetWaveViews",     "topmost y of a level line"},
    {kRecWaveViewABottom,     0x180, 4, nullptr, "WaveViewA bottom",    "host, at GetWaveViews",     "lowest y of a level line"},
    {kRecWaveViewALeft,       0x184, 4, nullptr, "WaveViewA left",      "host, at GetWaveViews",     "x where the lines start"},
    {kRecWaveViewARight,      0x188, 4, nullptr, "WaveViewA right",     "host, at GetWaveViews",     "x where they end"},
    {kRecWaveViewAValid,      0x18C, 4, nullptr, "WaveViewA valid",     "host, at GetWaveViews",     "nonzero when the view exists"},
    {kRecWaveViewBScale,      0x190, 4, nullptr, "WaveViewB scale",     "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBLane1,      0x194, 4, nullptr, "WaveViewB lane 1",    "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBLane2,      0x198, 4, nullptr, "WaveViewB lane 2",    "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBTop,        0x1A0, 4, nullptr, "WaveViewB top",       "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBBottom,     0x1A4, 4, nullptr, "WaveViewB bottom",    "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBLeft,       0x1A8, 4, nullptr, "WaveViewB left",      "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBRight,      0x1AC, 4, nullptr, "WaveViewB right",     "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBOffset,     0x1B0, 4, nullptr, "WaveViewB offset",    "host, at GetWaveViews",     "as view A's"},
    {kRecWaveViewBChannel,    0x1B4, 4, nullptr, "WaveViewB channel",   "host, at GetWaveViews",     "the host channel view B shows"},
    {kRecWaveViewBValid,      0x1C0, 4, nullptr, "WaveViewB valid",     "host, at GetWaveViews",     "nonzero when the view exists"},
    {kRecAutomationRecording, 0x1C4, 4, nullptr, "AutomationRecording", "host, any time",            "nonzero: edits go to the host as AutomationEvent"},
    {kRecLinkMode,            0x1C8, 4, nullptr, "LinkMode",            "host, any time",            "0 none, 1 meter link, 2 panel link"},
    {kRecScreenWidth,         0x1CC, 4, nullptr, "ScreenWidth",         "host, before FxInit",       "nonzero: the screen width to use"},
    {kRecScreenHeight,        0x1D0, 4, nullptr, "ScreenHeight",        "host, before FxInit",       "nonzero: the screen height to use"},
    {kRecLiveMixHost,         0x1D4, 4, nullptr, "LiveMixHost",         "host, any time",            "nonzero: the live-mixing host"},
    {kRecMixerNumber,         0x1D8, 4, nullptr, "MixerNumber",         "host, before ShowPanel, CreateAssignment, ChannelSelected", "the mixer of the channel concerned"},
    {kRecSoloBus,             0x1DC, 4, nullptr, "SoloBus",             "host, before ShowPanel, CreateAssignment", "nonzero: the channel is a solo bus"},
    {kRecMeterEffectId,       0x204, 4, nullptr, "MeterBlock effect",   "plug-in, at LinkMeter",     "EffectId"},
    {kRecMeterAssignment,     0x208, 4, nullptr, "MeterBlock slot",     "plug-in, at LinkMeter",     "the assignment"},
    {kRecMeterByteCount,      0x20C, 4, nullptr, "MeterBlock bytes",    "plug-in, at LinkMeter",     "the bytes of meter data: 4"},
    {kRecMeterData,           0x210, 4, nullptr, "MeterBlock data",     "plug-in, at LinkMeter",     "address word of one 32-bit meter width"},
};
// clang-format on

TEST(HostContract, RecordWordsAreTheHostsLayout) {
    // Null until the first record word has been seen, so HostWindow at offset 0 is compared with
    // nothing. It points into the static table and therefore stays valid after the loop, where the
    // size check needs it.
    const RecordWord* previous = nullptr;  // the last word outside the CommandBlock
    // The offsets each command has used so far. The key is a std::string, so equal command names
    // meet in one group whatever the addresses of their literals. Different commands may use the
    // same offset: 0x03C is the owner for ShowMessageBox and the effect for AutomationEvent.
    std::map<std::string, std::set<uint32_t>> blockWords;
    // One pass checks both kinds of row. The command rows stand between CommandBlock and
    // LastInputChannel in the table, but they are left out of the chain of neighbours, so
    // LastInputChannel is still measured against the end of the whole block.
    for (const RecordWord& w : kRecord) {
        // The checks below look the same for every row, so the trace tells which one failed, for
        // example "ShowMessageBox text". A null command is replaced by "record" first, because a
        // std::string cannot be built from a null pointer. The trace ends with each turn of the
        // loop.
        SCOPED_TRACE(std::string(w.command ? w.command : "record") + " " + w.name);
        // A moved offset breaks every host.
        EXPECT_EQ(w.named, w.offset);
        // Holds for the text and the block as well as for the plain words, so every word can be
        // reached as a 32-bit value on its natural boundary.
        EXPECT_EQ(w.offset % 4, 0u);
        // A command's words are alternative readings of the same 44 bytes, so they can be neither
        // in order nor free of overlap with the rows of other commands. They get checks of their
        // own.
        if (w.command) {
            // A command's words lie inside the block, one name to a word.
            EXPECT_TRUE(InCommandBlock(w.named));
            // The first row of a command creates its empty set, which is also what makes the
            // command count in blockWords.size() below. insert reports false when the offset is
            // already there, that is, when two names of one command fall on the same word.
            EXPECT_TRUE(blockWords[w.command].insert(w.named).second);
            // Skips the update of previous. If a command row became the previous word,
            // LastInputChannel would be measured against the end of a single 4-byte word and not
            // against the end of the block.
            continue;
        }
        // In order, and no word runs into the next.
        if (previous) {
            // Gaps are allowed, overlaps and rows out of order are not. ArgA at 0x00C passes after
            // TextFont, which ends at 0x008, and LastInputChannel at 0x06C passes after the block,
            // which ends at 0x068. A new record word must therefore be entered at its place by
            // offset, not at the end of the table. The message adds the neighbour, since the trace
            // names only the current row.
            EXPECT_GE(w.offset, previous->offset + previous->bytes) << "after " << previous->name;
        }
        // Moves on even when the check above failed, so one misplaced row is judged against its
        // direct neighbours and the rest of the table is still checked.
        previous = &w;
    }
    // The six are ShowMessageBox, PlaceWindow, AutomationEvent, KeyFeedChanged, LinkEdit and
    // LinkPanel. LinkMeter is not among them, because its words lie in the MeterBlock, which has a
    // place of its own in the record. A further command with rows in the table needs this number
    // raised.
    EXPECT_EQ(blockWords.size(), 6u);  // every command that uses the block has its words in the table
    // Ties the code's count of words to the length used for the CommandBlock row: 11 * 4 = 44.
    // Without it the block could grow in the code while the overlap check went on with the old
    // length.
    EXPECT_EQ(kCommandBlockWords * 4, kBlockBytes);
    // The MeterBlock has no row of its own: its address is that of its first word, 0x204. This
    // keeps the start of the block and that word together, since a row for the block would overlap
    // the four words listed in it.
    EXPECT_EQ(kRecMeterBlock, kRecMeterEffectId);
    // The smallest record that holds every word ends with the last one.
    ASSERT_NE(previous, nullptr);
    // The last row is MeterData at 0x210 with 4 bytes, so the record is 0x214, or 532, bytes long.
    // The order check in the loop is what makes the last row also the one that ends highest. A
    // word added behind it must come with a larger kRecordBytes.
    EXPECT_EQ(kRecordBytes, previous->offset + previous->bytes);
}

// One shape for handler codes, host commands and message-box styles, so that a single helper can
// check all three tables. The 64-bit fields take any 32-bit constant, signed or unsigned, without
// narrowing, which brace initialisation would refuse.
struct Code {
    // The constant from the headers: the value that is really sent or received, and the one tested
    // for duplicates.
    int64_t named;
    // Typed in by hand. When a row fails, this is the side the hosts rely on, so changing it to
    // make the test pass changes the contract.
    int64_t number;
    // Only for the failure message. It has to tell rows apart by itself, which is why the two
    // LoadState codes, 10 and 111, are worded differently.
    const char* name;
};

// clang-format off
// FxMainHandler's codes: the lifecycle (host/) and the automation set (params/).
const Code kHandlerCodes[] = {
    {kHandlerShutdown, 1, "Shutdown"},
    {kHandlerStartPass, 2, "StartPass"},
    {kHandlerStopPass, 3, "StopPass"},
    {kHandlerShowPanel, 6, "ShowPanel"},
    {kHandlerCreateAssignment, 8, "CreateAssignment"},
    {kHandlerRemoveAssignment, 9, "RemoveAssignment"},
    {kHandlerLoadState, 10, "LoadState"},
    {kHandlerSaveState, 11, "SaveState"},
    {kHandlerSetSampleRate, 13, "SetSampleRate"},
    {kHandlerChannelSelected, 15, "ChannelSelected"},
    {kAutoRestoreBase, 100, "RestoreBase"},
    {kAutoSetLiveRaw, 101, "SetLiveRaw"},
    {kAutoRedrawChanged, 102, "RedrawChanged"},
    {kAutoRefreshChanged, 103, "RefreshChanged"},
    {kAutoSetLive, 104, "SetLive"},
    {kAutoRedrawSlot, 105, "RedrawSlot"},
    {kAutoRemoteSet, 110, "RemoteSet"},
    {kHandlerAutomationLoadState, 111, "LoadState (automation set)"},
    {kAutoShowMeterValue, 114, "ShowMeterValue"},
    {kAutoMeterSubscribe, 115, "MeterSubscribe"},
};

// The commands the plug-in sends to the host's window.
const Code kHostCommands[] = {
    {kCmdRunOfflinePass, 1, "RunOfflinePass"},
    {kCmdEditSilenceStart, 6, "edit: silence starts"},
    {kCmdEditSoundStartMark, 7, "edit: sound starts (split/mark)"},
    {kCmdEditSoundStartCut, 8, "edit: sound starts (automatic)"},
    {kCmdEditMarkFormB, 10, "edit: split/mark form, second"},
    {kCmdEditMarkFormA, 11, "edit: split/mark form, first"},
    {kCmdEditOpenB, 12, "edit: open, second"},
    {kCmdEditCloseB, 13, "edit: close, second"},
    {kCmdEditOpenA, 14, "edit: open, first"},
    {kCmdUndoEdit, 15, "UndoEdit"},
    {kCmdGetWaveViews, 16, "GetWaveViews"},
    {kCmdSetCursor, 17, "SetCursor"},
    {kCmdPanelRightClick, 19, "PanelRightClick"},
    {kCmdPanelRightClickPlaying, 22, "PanelRightClickPlaying"},
    {kCmdParamsEdited, 23, "ParamsEdited"},
    {kCmdEditChannel, 24, "edit: channel"},
    {kCmdPopupOpening, 25, "PopupOpening"},
    {kCmdPopupClosed, 26, "PopupClosed"},
    {kCmdEditOpenC, 28, "edit: open, third"},
    {kCmdEditCloseA, 29, "edit: close, first"},
    {kCmdShowMessageBox, 41, "ShowMessageBox"},
    {kCmdPlaceWindow, 44, "PlaceWindow"},
    {kCmdKeyListenSwitched, 50, "KeyListenSwitched"},
    {kCmdEditCloseC, 60, "edit: close, third"},
    {kCmdAutomationEvent, 100, "AutomationEvent"},
    {kCmdKeyFeedChanged, 101, "KeyFeedChanged"},
    {kCmdLinkEdit, 110, "LinkEdit"},
    {kCmdLinkMeter, 114, "LinkMeter"},
    {kCmdLinkPanel, 115, "LinkPanel"},
};

// The styles of the message boxes, as the host reads them.
const Code kStyles[] = {
    {kMbWarning, 0x42030, "warning: topmost, task-modal, exclamation"},
    {kMbError, 0x1040, "error: system-modal, information"},
    {kMbSystemWarning, 0x1030, "split-list warning: system-modal, exclamation"},
};
// clang-format on

// Each code is the host's number, and no two of one kind share it.
void ExpectCodes(const Code* codes, size_t n) {
    // Starts empty on every call, so numbers must differ within one table but not between tables.
    // They do meet there: 1 is Shutdown to the handler and RunOfflinePass to the host, and 100 is
    // RestoreBase on one side and AutomationEvent on the other. The direction of the message tells
    // them apart.
    std::set<int64_t> seen;
    // The length comes as a parameter because an array passed to a function arrives as a bare
    // pointer.
    for (size_t i = 0; i < n; ++i) {
        // Every failure is reported from this same line of the helper, whatever the table, so the
        // row's name has to go into the message.
        EXPECT_EQ(codes[i].named, codes[i].number) << codes[i].name;
        // The set holds the code's values, not the written numbers, so two constants that fall
        // together are found directly. Were kCmdLinkEdit to become 100, its row would fail twice:
        // once for not being 110, and once because AutomationEvent had already taken 100. The row
        // named is the later of the two.
        EXPECT_TRUE(seen.insert(codes[i].named).second) << codes[i].name << " shares its number";
    }
}

// Each table is a separate call and so a separate space of numbers. The checks inside do not stop
// at a failure, so one run shows every row that is wrong in all three tables.
TEST(HostContract, CodesAreTheHostsNumbers) {
    // std::size takes the length from the array itself, so a row added to a table is checked
    // without a count to change. Lifecycle and automation codes share one table because they reach
    // the same handler and must not collide.
    ExpectCodes(kHandlerCodes, std::size(kHandlerCodes));
    // Rows may skip numbers, as from 29 to 41 here; nothing requires the codes to be consecutive.
    ExpectCodes(kHostCommands, std::size(kHostCommands));
    // Styles are combinations of flags, so only whole values must differ, not single bits: 0x42030
    // and 0x1030 both contain 0x30, the exclamation icon, but differ in how the box is modal.
    ExpectCodes(kStyles, std::size(kStyles));
}

}  // namespace
