// Host automation and remote displays through handler codes 100 to 115.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/addrword.h"
#include "host/buffers.h"
#include "host/table.h"
#include "params/tables.h"
#include "tests/support/test_host.h"

using namespace qvtest;
using qv::g_slot;

namespace {

// Fills the four argument words that Handle then reads. All four are written on each call, so
// nothing is left over from an earlier message. Their meaning depends on the code: the
// kAutoSetLive pair takes slot, host channel, parameter, value, while kAutoRemoteSet takes slot,
// parameter, an ignored word, value.
void Args(TestHost& h, int32_t a, int32_t b, int32_t c, int32_t d) {
    h.Set(qv::kRecArgA, a);
    h.Set(qv::kRecArgB, b);
    h.Set(qv::kRecArgC, c);
    h.Set(qv::kRecArgD, d);
}

}  // namespace

// Follows one parameter through three copies: base is what restore returns to, live is what
// automation moves, and prior lags behind live until a refresh. Coef holds values derived from the
// parameters, so it can still show the old setting after live has changed.
TEST(Automation, RestoreBaseForAllThenSetAndRefresh) {
    TestHost h;
    int32_t a = h.Create(3), b = h.Create(8);
    // Automation moves the gate threshold of both (SetLive refreshes at once).
    Args(h, a, 3, qv::GateThreshold, 240);
    h.Handle(qv::kAutoSetLive);
    Args(h, b, 8, qv::GateThreshold, 200);
    h.Handle(qv::kAutoSetLive);
    // Levels count quarter decibels with 320 as 0 dB, so 240 is -20 dB. That is a gain of about
    // 0.1, and 0.1 * 32767 truncates to 3276.
    EXPECT_EQ(g_slot[a].Coef.gateThresh, 3276);
    EXPECT_EQ(g_slot[a].BaseParams.v[qv::GateThreshold], 320);
    // Slot -1 addresses every assignment, so one message restores both slots.
    Args(h, -1, 0, 0, 0);
    h.Handle(qv::kAutoRestoreBase);
    for (int32_t s : {a, b}) {
        EXPECT_EQ(g_slot[s].LiveParams.v[qv::GateThreshold], 320);
        // Restore must leave the prior copy at the automated value. If it also wrote 320 there,
        // live and prior would agree and the later refresh would have no difference to act on.
        EXPECT_NE(g_slot[s].PriorParams.v[qv::GateThreshold], 320);
    }
    EXPECT_EQ(g_slot[a].Coef.gateThresh, 3276);  // nothing refreshed yet
    Args(h, a, 3, 0, 0);
    h.Handle(qv::kAutoRefreshChanged);
    // At 320 the gain is 1, so the threshold becomes the full 16-bit scale.
    EXPECT_EQ(g_slot[a].Coef.gateThresh, 32767);
    EXPECT_EQ(g_slot[b].Coef.gateThresh, qv::DbGainTable[200] * 32767ll >> 20);  // b not refreshed
}

// Slot and host channel have to agree before a live value is taken. This keeps a message meant for
// a different assignment from changing the one that now holds the slot.
TEST(Automation, ChannelMustMatch) {
    TestHost h;
    int32_t a = h.Create(3);
    Args(h, a, 4, qv::OutLevel, 330);  // host channel 4, but the assignment is on 3
    h.Handle(qv::kAutoSetLiveRaw);
    h.Handle(qv::kAutoSetLive);
    EXPECT_EQ(g_slot[a].LiveParams.v[qv::OutLevel], 320);
    Args(h, a, 3, qv::OutLevel, 330);
    h.Handle(qv::kAutoSetLiveRaw);
    EXPECT_EQ(g_slot[a].LiveParams.v[qv::OutLevel], 330);
    EXPECT_EQ(g_slot[a].Coef.outGainActive, 0);  // SetLiveRaw does not refresh
    // Puts prior at the base value 320 while live is 330, so the refresh has a definite change to
    // find. The arguments from the last Args call still name slot a and channel 3.
    g_slot[a].PriorParams = g_slot[a].BaseParams;
    h.Handle(qv::kAutoRefreshChanged);
    EXPECT_EQ(g_slot[a].Coef.outGainActive, 1);
}

// A rejected message must leave no trace: nothing is clamped here, unlike the values in a loaded
// chunk, which are pulled into range.
TEST(Automation, ValuesAndSlotsOutsideTheirRangesAreIgnored) {
    TestHost h;
    int32_t a = h.Create(0);
    struct Case {
        int32_t code, b, c, d;
    };
    // For the two set-live codes b is the channel, and 0 matches the assignment, so the refusal
    // comes from the parameter or value alone. Most values lie one step outside the range: 401
    // against 400, 121 against 120, 75 against 74, 2 for a flag. Parameter numbers 22 and -1 fall
    // outside the table on either side.
    const Case cases[] = {
        {qv::kAutoSetLiveRaw, 0, qv::OutLevel, 401},
        {qv::kAutoSetLive, 0, qv::GateAttack, 121},
        {qv::kAutoSetLive, 0, qv::GateOn, 2},
        {qv::kAutoSetLiveRaw, 0, qv::CompRatio, -1},
        {qv::kAutoSetLive, 0, 22, 0},
        {qv::kAutoSetLiveRaw, 0, -1, 0},
        {qv::kAutoRemoteSet, qv::OutLevel, 0, 401},
        {qv::kAutoRemoteSet, qv::kParamKeySource, 0, 75},
        {qv::kAutoRemoteSet, qv::kParamKeyListen, 0, 2},
        {qv::kAutoRemoteSet, 22, 0, 1},
    };
    // Taken once before the loop, so a stray write by one case would also show up in the cases
    // after it. Comparing the whole set catches a write to the wrong parameter too.
    qv::ParamSet live = g_slot[a].LiveParams, base = g_slot[a].BaseParams;
    for (const auto& k : cases) {
        Args(h, a, k.b, k.c, k.d);
        h.Handle(k.code);
        EXPECT_EQ(0, std::memcmp(&live, &g_slot[a].LiveParams, sizeof live)) << k.code << " " << k.c;
        EXPECT_EQ(0, std::memcmp(&base, &g_slot[a].BaseParams, sizeof base)) << k.code;
        // Key source and key listen are kept outside ParamSet, so the memory comparison cannot see
        // them.
        EXPECT_EQ(g_slot[a].KeySource, 0);
        EXPECT_EQ(g_slot[a].KeyListen, 0);
    }
}

// A remote set has two outcomes. Without recording it writes live and base, refreshes and tells
// the host nothing; while recording it writes live, leaves base alone and sends an automation
// event.
TEST(Automation, RemoteSetRecordsOrReports) {
    TestHost h(HostOptions{});
    int32_t a = h.Create(6);
    h.RemoteSet(a, qv::OutLevel, 321);
    EXPECT_EQ(g_slot[a].BaseParams.v[qv::OutLevel], 321);
    // 321 is a quarter decibel above 0 dB, so the output gain has work to do; at 320 below it is
    // unity and the stage switches off again.
    EXPECT_EQ(g_slot[a].Coef.outGainActive, 1);
    EXPECT_TRUE(h.calls.empty());
    h.Set(qv::kRecAutomationRecording, 1);
    h.Set(qv::kRecLinkMode, 1);  // a remote set is never echoed as a link edit
    h.RemoteSet(a, qv::OutLevel, 320);
    EXPECT_EQ(g_slot[a].LiveParams.v[qv::OutLevel], 320);
    EXPECT_EQ(g_slot[a].BaseParams.v[qv::OutLevel], 321);
    EXPECT_EQ(g_slot[a].Coef.outGainActive, 0);
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].code, qv::kCmdAutomationEvent);
    using B = qv::AutomationEventBlock;
    const HostCall& c = h.calls[0];
    EXPECT_EQ(c.Word(B::kEffectId), 77);
    EXPECT_EQ(c.Word(B::kSlot), a);
    // The event carries the host's own channel number, 6, and not the slot's ChannelIdentity,
    // which is one higher.
    EXPECT_EQ(c.Word(B::kChannel), 6);
    EXPECT_EQ(c.Word(B::kParam), qv::OutLevel);
    EXPECT_EQ(c.Word(B::kValue), 320);
    EXPECT_EQ(c.Word(B::kLowest), 0);
    EXPECT_EQ(c.Word(B::kHighest), 400);
}

// A key source change is reported to a live mix host during playback. The mixer number is copied
// into the slot at creation, so the record has to be filled before the second Create.
TEST(Automation, KeySourceReportedDuringLiveMixPlayback) {
    TestHost h;
    int32_t a = h.Create(9);
    h.Set(qv::kRecLiveMixHost, 1);
    h.Set(qv::kRecMixerNumber, 2);
    h.Create(10);  // takes the mixer from the record
    h.RemoteSet(a, qv::kParamKeySource, 3);
    EXPECT_TRUE(h.calls.empty());  // not playing
    h.Start(1);
    struct Case {
        int32_t source, channel;
    };
    // Sources 0 to 2 are not channels and report -1. From 3 on the channel is the source minus 3,
    // so 3 gives channel 0 and the highest source, 74, gives 71. The first case sets the value the
    // slot already has and is still reported.
    for (auto k : {Case{0, -1}, Case{1, -1}, Case{2, -1}, Case{3, 0}, Case{74, 71}}) {
        // Clearing inside the loop makes the count of one apply to this source alone.
        h.ClearCalls();
        h.RemoteSet(1, qv::kParamKeySource, k.source);
        ASSERT_EQ(h.calls.size(), 1u) << k.source;
        EXPECT_EQ(h.calls[0].code, qv::kCmdKeyFeedChanged);
        using B = qv::KeyFeedBlock;
        const HostCall& c = h.calls[0];
        EXPECT_EQ(c.Word(B::kMixer), 2);
        EXPECT_EQ(c.Word(B::kChannel), 10);
        EXPECT_EQ(c.Word(B::kEffectId), 77);
        EXPECT_EQ(c.Word(B::kSlot), 1);
        EXPECT_EQ(c.Word(B::kKeyChannel), k.channel) << k.source;
        EXPECT_EQ(qv::AddressFromWord(static_cast<uint32_t>(c.Word(B::kKeyBuffer))), qv::g_keyBuffer);
    }
    h.Set(qv::kRecLiveMixHost, 0);
    h.ClearCalls();
    h.RemoteSet(1, qv::kParamKeySource, 5);
    EXPECT_TRUE(h.calls.empty());
}

// Key listen belongs to one assignment at a time, and listening mutes the slots that send to the
// bus the listener is keyed from. Each change of listener has to undo the old mutes before new
// ones count.
TEST(Automation, KeyListenSwitching) {
    TestHost h;
    int32_t listener = h.Create(0), toB = h.Create(1), toA = h.Create(2), other = h.Create(3);
    h.RemoteSet(toB, qv::KeySend, 2);
    h.RemoteSet(toA, qv::KeySend, 1);
    h.RemoteSet(listener, qv::kParamKeySource, 2);  // keyed from bus B
    h.RemoteSet(listener, qv::kParamKeyListen, 1);
    EXPECT_EQ(g_slot[listener].KeyListen, 1);
    // toB sends to bus B, the listener's key, so it is muted; toA sends to the other bus and stays
    // audible.
    EXPECT_EQ(g_slot[toB].Dsp.listenMute, 1);
    EXPECT_EQ(g_slot[toA].Dsp.listenMute, 0);
    // A second listener switches the first off; keyed from itself it mutes nobody.
    h.RemoteSet(other, qv::kParamKeyListen, 1);
    EXPECT_EQ(g_slot[listener].KeyListen, 0);
    EXPECT_EQ(g_slot[other].KeyListen, 1);
    EXPECT_EQ(g_slot[toB].Dsp.listenMute, 0);
    h.RemoteSet(listener, qv::kParamKeyListen, 1);
    EXPECT_EQ(g_slot[toB].Dsp.listenMute, 1);
    h.RemoteSet(listener, qv::kParamKeyListen, 0);
    EXPECT_EQ(g_slot[listener].KeyListen, 0);
    EXPECT_EQ(g_slot[toB].Dsp.listenMute, 0);
    // Removing a listener lifts its mutes.
    h.RemoteSet(listener, qv::kParamKeyListen, 1);
    h.Remove(listener);
    EXPECT_EQ(g_slot[toB].Dsp.listenMute, 0);
}

TEST(Automation, MeterSubscriptions) {
    TestHost h;
    int32_t a = h.Create(0);
    // The subscription value travels in the second argument word, where the set-live codes carry
    // the channel.
    auto sub = [&](int32_t v) {
        Args(h, a, v, 0, 0);
        h.Handle(qv::kAutoMeterSubscribe);
    };
    // In link mode 1 the value acts as a step: two subscriptions and one removal leave 1. Further
    // removals stop at 0 and do not go negative.
    h.Set(qv::kRecLinkMode, 1);
    sub(1);
    sub(1);
    sub(0);
    EXPECT_EQ(g_slot[a].MeterLinkCount, 1);
    sub(0);
    sub(0);
    EXPECT_EQ(g_slot[a].MeterLinkCount, 0);
    h.Set(qv::kRecLinkMode, 2);
    sub(3);
    EXPECT_EQ(g_slot[a].MeterLinkCount, 3);
    // With no link the count is left at 3, whatever value arrives.
    h.Set(qv::kRecLinkMode, 0);
    sub(1);
    EXPECT_EQ(g_slot[a].MeterLinkCount, 3);
    // A subscription restarts the meter: its ring is empty again.
    g_slot[a].MeterRing[0] = qv::MeterEvent{100, 8};
    g_slot[a].MeterWrite = 1;
    // Link mode is still 0 here, so the ring is emptied even though the count does not change.
    sub(1);
    EXPECT_EQ(g_slot[a].MeterWrite, 0u);
    EXPECT_EQ(g_slot[a].MeterRing[0].position, qv::kMeterEndMark);
}

TEST(Automation, ShownMeterWidthIsKeptWithinTheLeds) {
    TestHost h;
    int32_t a = h.Create(0);
    int32_t value = 0;
    // The width is held between 0 and 88, so 200 becomes 88 and -5 becomes 0.
    for (auto [given, kept] : {std::pair{40, 40}, {200, 88}, {-5, 0}, {88, 88}}) {
        value = given;
        h.Set(qv::kRecArgA, a);
        // The record carries the address of the value, not the value, so the variable has to stay
        // alive until Handle returns.
        h.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(&value)));
        h.Handle(qv::kAutoShowMeterValue);
        EXPECT_EQ(g_slot[a].LastDrawnWidth, kept) << given;
    }
    // A null address is ignored and the last width, 88 from the final case, stays. Reading it as
    // zero would have given 0.
    h.Set(qv::kRecArgData, 0);  // no value at all
    h.Handle(qv::kAutoShowMeterValue);
    EXPECT_EQ(g_slot[a].LastDrawnWidth, 88);
}
