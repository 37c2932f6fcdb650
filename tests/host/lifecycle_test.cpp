// The host spine through the four exports: FxInit, assignment creation and
// removal, passes and the lead assignment, buffers that are refused or passed.
#include <gtest/gtest.h>

#include <cstring>

#include "host/addrword.h"
#include "host/commands.h"
#include "host/table.h"
#include "platform/headless/hooks.h"
#include "state/param_set.h"
#include "tests/support/test_host.h"

using namespace qvtest;

TEST(Init, WritesDisplayNameAndLeavesNewAssignmentAlone) {
    HostOptions o;
    std::vector<uint8_t> pre(0x400, 0);
    TestHost h(o);
    EXPECT_STREQ(reinterpret_cast<const char*>(h.Record() + qv::kRecDisplayName), "Parlin Quorvanel");
    EXPECT_EQ(h.Get(qv::kRecNewAssignment), 0);  // untouched: the record started zeroed
    for (int i = 0; i < qv::kSlots; ++i) {
        EXPECT_EQ(qv::g_slot[i].InUse, 0);
        EXPECT_EQ(qv::g_slot[i].NotReady, 1);
        EXPECT_EQ(qv::g_slot[i].ChannelIdentity, -1);
    }
    EXPECT_EQ(qv::g_table.CurrentAssignment, 0);
    EXPECT_EQ(qv::g_table.PanelAssignment, -1);
}

TEST(Init, ScreenSizeFromRecordWhereNonzero) {
    pl::hooks::SetScreenSize(1280, 1024);
    HostOptions o;
    o.screenHeight = 2000;
    TestHost h(o);
    EXPECT_EQ(qv::g_host.screenWidth, 1280);
    EXPECT_EQ(qv::g_host.screenHeight, 2000);
    pl::hooks::SetScreenSize(1024, 768);
}

namespace {
const char kMaximum[] = "This Effect Has Reached Its Maximum Assignments!";
const char kCorrupted[] = "Corrupted Data Settings For This PlugIn!\nPlease Reset Parameters!";
const char kAllocation[] = "Memory Allocation Error!\nThe VOK FX Comp/Gate/Limiter Can Not Function!";
using Box = qv::MessageBoxBlock;
}  // namespace

TEST(Assignments, SixtyFifthIsRefusedAndAFreedSlotIsReused) {
    TestHost h;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(h.Create(i), i);
    pl::hooks::SetCursorPos(300, 200);
    h.ClearCalls();
    EXPECT_EQ(h.Create(70), -1);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].code, qv::kCmdShowMessageBox);
    EXPECT_EQ(h.calls[0].text, kMaximum);
    EXPECT_EQ(h.calls[0].caption, "WARNING!");
    EXPECT_EQ(h.calls[0].Word(Box::kStyle), qv::kMbWarning);
    EXPECT_EQ(h.calls[0].Word(Box::kX), 300);
    EXPECT_EQ(h.calls[0].Word(Box::kY), 200);
    h.Remove(5);
    EXPECT_EQ(qv::g_table.AssignmentCount, 63);
    EXPECT_EQ(h.Create(71), 5);
    EXPECT_EQ(qv::g_slot[5].ChannelIdentity, 72);
}

TEST(Assignments, FormatOfANewAssignment) {
    TestHost h;
    using enum qv::SampleFormat;
    const std::pair<int32_t, qv::SampleFormat> cases[] = {
        {4, k24Bit}, {2, k16Bit}, {3, k16Bit}, {0, k16Bit}, {-1, k16Bit}};
    for (auto [arg, format] : cases) EXPECT_EQ(qv::g_slot[h.Create(1, arg)].SampleFormat, format) << arg;
}

// A pass start takes its format word as a new assignment does: a word that
// is neither 2 nor 4 is 16-bit, for the stages and in the saved chunk alike.
TEST(Assignments, FormatOfAPassStart) {
    TestHost h;
    const int32_t slot = h.Create(1, 4);
    for (int32_t word : {7, 0, -4}) {
        h.Start(slot, word);
        EXPECT_EQ(qv::g_slot[slot].SampleFormat, qv::SampleFormat::k16Bit) << word;
        const std::vector<uint8_t> all = h.Save(-1);
        int32_t stored;
        std::memcpy(&stored, all.data() + 32 + 12, 4);
        EXPECT_EQ(stored, 2) << word;
        h.Stop(slot);
    }
}

TEST(Assignments, MessageBoxPosition) {
    struct Case {
        int32_t cx, cy, x, y;
    };
    const Case cases[] = {{-5, -1, 10, -1}, {0, 0, 0, 0}, {-1, -7, -1, 10}, {1500, 900, 1500, 900}};
    TestHost h;
    for (int i = 0; i < 64; ++i) h.Create(i);
    for (const auto& k : cases) {
        pl::hooks::SetCursorPos(k.cx, k.cy);
        h.ClearCalls();
        h.Create(99);
        ASSERT_EQ(h.calls.size(), 1u);
        EXPECT_EQ(h.calls[0].Word(Box::kX), k.x) << k.cx;
        EXPECT_EQ(h.calls[0].Word(Box::kY), k.y) << k.cy;
    }
    pl::hooks::SetCursorPos(0, 0);
}

TEST(Assignments, RemovingAFreeSlotKeepsTheCount) {
    TestHost h;
    h.Create(0);
    h.Create(1);
    h.Remove(7);
    EXPECT_EQ(qv::g_table.AssignmentCount, 2);
    EXPECT_EQ(h.Save(-1).size(), 60u + 2 * 144u);
}

TEST(Assignments, WorkBufferAllocationFailure) {
    TestHost h;
    h.Create(0);
    h.ClearCalls();
    pl::hooks::FailAllocations(1);
    EXPECT_EQ(h.Create(3), -1);
    EXPECT_EQ(qv::g_slot[1].InUse, 0);
    EXPECT_EQ(qv::g_table.AssignmentCount, 1);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].text, kAllocation);
    EXPECT_EQ(h.calls[0].caption, "ERROR!");
    EXPECT_EQ(h.calls[0].Word(Box::kStyle), qv::kMbError);
    EXPECT_EQ(h.Create(3), 1);  // memory is back
}

TEST(Assignments, ShowPanelOnAFreeSlotTakesItIntoUse) {
    TestHost h;
    int32_t a = h.Create(0);
    h.Set(qv::kRecArgA, a);
    h.Set(qv::kRecArgB, 0);
    h.Handle(qv::kHandlerShowPanel);
    EXPECT_EQ(qv::g_table.PanelAssignment, a);
    h.ClearCalls();
    // A free slot that cannot get its WorkBuffer leaves the panel where it was.
    pl::hooks::FailAllocations(1);
    h.Set(qv::kRecArgA, 9);
    h.Set(qv::kRecArgB, 12);
    h.Handle(qv::kHandlerShowPanel);
    EXPECT_EQ(qv::g_table.PanelAssignment, a);
    EXPECT_EQ(qv::g_slot[9].InUse, 0);
    ASSERT_EQ(h.calls.size(), 2u);
    EXPECT_EQ(h.calls[0].text, kCorrupted);
    EXPECT_EQ(h.calls[1].text, kAllocation);
    // With memory: the warning, then the slot is in use with the parameters it holds.
    h.ClearCalls();
    qv::g_slot[9].LiveParams.v[qv::OutLevel] = 300;
    h.Handle(qv::kHandlerShowPanel);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].caption, "WARNING!");
    EXPECT_EQ(qv::g_table.PanelAssignment, 9);
    EXPECT_EQ(qv::g_slot[9].InUse, 1);
    EXPECT_EQ(qv::g_slot[9].NotReady, 0);
    EXPECT_EQ(qv::g_slot[9].ChannelIdentity, 13);
    EXPECT_EQ(qv::g_slot[9].LiveParams.v[qv::OutLevel], 300);
    EXPECT_EQ(qv::g_table.AssignmentCount, 2);
    // Its buffers may come before its next pass start: what the stages work
    // from is derived from the parameters it holds (a slot never derived had
    // a compressor threshold of 0, and a silent buffer divided by zero).
    EXPECT_EQ(qv::g_slot[9].Coef.compThresh, 0x7FFFFF);
    EXPECT_EQ(qv::g_slot[9].Coef.outGainActive, 1);
    qv::g_slot[9].LiveParams.v[qv::CompOn] = 1;
    std::vector<int32_t> silence(2 * 64, 0);
    h.Process(9, silence, 0, 2);
    EXPECT_EQ(silence, std::vector<int32_t>(2 * 64, 0));
}

TEST(Passes, LeadIsTheLowestIdentityFirstStartedOnATie) {
    TestHost h;
    int32_t id7 = h.Create(6), id3 = h.Create(2), id3b = h.Create(2);
    h.Start(id7);
    h.Start(id3);
    EXPECT_EQ(qv::g_table.LeadAssignment, id3);
    EXPECT_EQ(qv::g_table.LeadIdentity, 3);
    h.Stop(id7);
    h.Stop(id3);
    EXPECT_EQ(qv::g_table.LeadAssignment, -1);
    h.Start(id3);
    h.Start(id3b);
    EXPECT_EQ(qv::g_table.LeadAssignment, id3);
    EXPECT_EQ(qv::g_table.StartCount, 2);
    EXPECT_EQ(qv::g_table.TransportState, 1);
}

TEST(Passes, StopWithoutStart) {
    TestHost h;
    int32_t a = h.Create(0);
    qv::g_table.TransportState = 5;
    h.Stop(a);
    EXPECT_EQ(qv::g_table.StartCount, 0);
    EXPECT_EQ(qv::g_table.TransportState, 0);
}

TEST(Passes, KeyFromAHostChannelAsksTheHostForIt) {
    TestHost h;
    int32_t a = h.Create(0);
    h.RemoteSet(a, qv::kParamKeySource, 3);  // "Chn 1"
    h.Start(a);
    EXPECT_EQ(h.Get(qv::kRecArgD), 0);
    EXPECT_EQ(h.Get(qv::kRecKeyFeedWanted), 1);
    EXPECT_EQ(qv::AddressFromWord(static_cast<uint32_t>(h.Get(qv::kRecArgData))), qv::g_keyBuffer);
    int32_t b = h.Create(1);
    h.Set(qv::kRecArgD, -9);
    h.Start(b);  // keyed from itself: nothing asked
    EXPECT_EQ(h.Get(qv::kRecArgD), -9);
}

TEST(Passes, SampleRateTakesEffectAtTheNextStart) {
    TestHost h;
    int32_t a = h.Create(0);
    h.Set(qv::kRecArgA, 48000);
    h.Handle(qv::kHandlerSetSampleRate);
    EXPECT_EQ(qv::g_meterInterval, 1024);
    h.Start(a);
    EXPECT_EQ(qv::g_meterInterval, 1115);
    h.Set(qv::kRecArgA, 0);  // a rate of 0 is ignored
    h.Handle(qv::kHandlerSetSampleRate);
    EXPECT_EQ(qv::g_host.sampleRate, 48000u);
    h.Set(qv::kRecArgA, 96000);
    h.Handle(qv::kHandlerSetSampleRate);
    h.Start(a);
    EXPECT_EQ(qv::g_meterInterval, 2229);
}

TEST(Buffers, RefusedOrPassedUntouched) {
    TestHost h;
    int32_t a = h.Create(0, 2);
    h.RemoteSet(a, qv::OutLevel, 400);  // a buffer that ran the frame would change
    std::vector<int16_t> audio(512);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<int16_t>(i * 37);
    struct Case {
        const char* name;
        int32_t slot;
        int32_t processSwitch;
    };
    const Case cases[] = {
        {"never created", 5, 2}, {"switch 1", a, 1}, {"switch 0", a, 0}, {"slot 64", 64, 2}, {"slot -1", -1, 2}};
    for (const auto& k : cases) {
        std::vector<int16_t> buf = audio;
        h.Process(k.slot, buf, 0, k.processSwitch);
        EXPECT_EQ(buf, audio) << k.name;
    }
}

TEST(Buffers, BypassedBufferComesBackAsItWent) {
    TestHost h;
    int32_t a = h.Create(0, 2);
    h.RemoteSet(a, qv::Bypass, 1);
    h.RemoteSet(a, qv::OutLevel, 400);
    h.Start(a);
    std::vector<int16_t> audio(2048);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<int16_t>(i * 977);
    std::vector<int16_t> buf = audio;
    h.Process(a, buf);
    EXPECT_EQ(buf, audio);
}

TEST(Handler, CodesWithoutAHandlerAnswerThemselves) {
    TestHost h;
    for (int32_t code : {7, 12, 0, 4, 5, 14, 16, 106, 112, 113, 116, 999, -3}) EXPECT_EQ(h.Handle(code), code);
}

TEST(Handler, SlotsOutsideTheTableDoNothing) {
    TestHost h;
    int32_t a = h.Create(0);
    h.Create(1);
    std::vector<uint8_t> before = h.Save(-1);
    const int32_t codes[] = {
        qv::kHandlerStartPass, qv::kHandlerStopPass,    qv::kHandlerShowPanel,  qv::kHandlerRemoveAssignment,
        qv::kAutoSetLiveRaw,   qv::kAutoRefreshChanged, qv::kAutoSetLive,       qv::kAutoRedrawSlot,
        qv::kAutoRemoteSet,    qv::kAutoShowMeterValue, qv::kAutoMeterSubscribe};
    for (int32_t slot : {64, 65, -2, -1, 1000, INT32_MIN}) {
        for (int32_t code : codes) {
            h.Set(qv::kRecArgA, slot);
            h.Set(qv::kRecArgB, 0);
            h.Set(qv::kRecArgC, 4);
            h.Set(qv::kRecArgD, 100);
            h.Set(qv::kRecArgData, 0);
            h.Handle(code);
        }
    }
    EXPECT_EQ(h.Save(-1), before);
    EXPECT_EQ(qv::g_table.AssignmentCount, 2);
    EXPECT_EQ(qv::g_table.StartCount, 0);
    EXPECT_EQ(qv::g_table.PanelAssignment, -1);
    EXPECT_EQ(qv::g_slot[a].InUse, 1);
}

TEST(Handler, UndoReopen) {
    TestHost h;
    int32_t a = h.Create(4);
    std::vector<uint8_t> all = h.Save(-1);
    qv::g_table.UndoReopenFlag = 1;
    qv::g_table.UndoReopenSlot = a;
    qv::g_table.UndoReopenIdentity = 5;
    qv::g_slot[a].ChannelIdentity = 9;
    ASSERT_EQ(h.Load(-1, all), 0);
    EXPECT_EQ(qv::g_table.UndoReopenFlag, 0);
    EXPECT_EQ(qv::g_table.PanelAssignment, a);
    EXPECT_EQ(qv::g_slot[a].ChannelIdentity, 5);
    // A remembered slot that the load left free: only the flag goes.
    qv::g_table.PanelAssignment = -1;
    qv::g_table.UndoReopenFlag = 1;
    qv::g_table.UndoReopenSlot = 30;
    ASSERT_EQ(h.Load(-1, all), 0);
    EXPECT_EQ(qv::g_table.UndoReopenFlag, 0);
    EXPECT_EQ(qv::g_table.PanelAssignment, -1);
    EXPECT_EQ(qv::g_slot[30].InUse, 0);
}

TEST(Shutdown, ReleasesEverythingAndIgnoresLaterCalls) {
    int32_t fixedBefore = pl::hooks::LiveFixedBlocks();
    int32_t movableBefore = pl::hooks::LiveMovableBlocks();
    {
        TestHost h;
        h.Create(0);
        h.Create(1, 4);
        EXPECT_EQ(pl::hooks::LiveMovableBlocks(), movableBefore + 2);
        // Three key buffers, the stages' rows and 64 meter rings.
        EXPECT_EQ(pl::hooks::LiveFixedBlocks(), fixedBefore + 3 + 1 + 64);
        h.Shutdown();
        EXPECT_EQ(pl::hooks::LiveMovableBlocks(), movableBefore);
        EXPECT_EQ(pl::hooks::LiveFixedBlocks(), fixedBefore);
        std::vector<int16_t> buf(64, 7);
        h.Process(0, buf);
        EXPECT_EQ(buf, std::vector<int16_t>(64, 7));
        EXPECT_EQ(h.Handle(qv::kHandlerCreateAssignment), qv::kHandlerCreateAssignment);
    }
}

TEST(Init, LowRateFallsBackTo44100) {
    HostOptions o;
    o.sampleRate = 0;
    TestHost h(o);
    EXPECT_EQ(qv::g_host.sampleRate, 44100u);
}
