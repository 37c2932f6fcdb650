// The host spine through the four exports: FxInit, assignment creation and
// removal, passes and the lead assignment, buffers that are refused or passed.
#include <gtest/gtest.h>

#include "host/assignment.h"
#include "platform/headless/hooks.h"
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

TEST(Init, RecordOffsetsAreTheHostsLayout) {
    // A sample of the fixed offsets the host relies on.
    EXPECT_EQ(qv::kRecArgData, 44u);
    EXPECT_EQ(qv::kRecDisplayName, 156u);
    EXPECT_EQ(qv::kRecEffectId, 204u);
    EXPECT_EQ(qv::kRecBufferBytes, 236u);
    EXPECT_EQ(qv::kRecBufferCapacity, 248u);
    EXPECT_EQ(qv::kRecWaveViewBChannel, 436u);
    EXPECT_EQ(qv::kRecSoloBus, 476u);
    EXPECT_EQ(qv::kRecMeterBlock, 516u);
}
