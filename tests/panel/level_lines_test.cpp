// Level lines in the host's waveform views: XOR lines at the level of the
// edited box, their lane copy, their clip, and their removal.
#include <gtest/gtest.h>

#include "host/level_lines.h"
#include "panel/panel_internal.h"
#include "params/derive.h"
#include "tests/panel/panel_support.h"

using namespace qvtest;
using qv::g_slot;

namespace {

constexpr pl::Color kPicture = TestHost::kWavePicture;
constexpr pl::Color kLine = kPicture ^ 0x00FFFFFF;  // the picture under the white XOR pen

// The constructor shows the panel first and gives the host its two waveform windows afterwards.
// Edit sets a value, Show draws the lines for the parameter edited last, and LineRows reads the
// result back from the pixels.
struct Views {
    TestHost h;
    int32_t slot;
    Views(int32_t format, int32_t channel = 4) {
        slot = h.Create(channel, format);
        ShowPanel(h, slot, channel);
        h.viewA.window = h.MakeWaveView();
        h.viewB.window = h.MakeWaveView();
        // View B sits out unless a test sets valid back to 1, so most cases judge view A alone.
        h.viewB.valid = 0;
        h.answerWaveViews = true;
    }
    // Runs before the member h is destroyed, so lines a test left showing are removed while the
    // host still exists.
    ~Views() { qv::TakeLevelLinesAway(); }
    // The value of `param` edited on the panel, whose lines Show draws.
    void Edit(int32_t param, int32_t value) {
        g_slot[slot].LiveParams.v[param] = value;
        // The lines are drawn from the derived level in Coef, not from the parameter, so the
        // refresh has to come before Show.
        qv::FullRefresh(slot);
        edited = param;
    }
    void Show() { qv::DrawLevelLinesOf(edited); }
    int32_t edited = -1;
};

// The rows of a view (at column x) that differ from the host's picture.
std::vector<int32_t> LineRows(pl::Wnd view, int32_t x = 10) {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < 200; ++y) {
        pl::Color c = pl::hooks::ReadPixel(view, x, y);
        if (c != kPicture) {
            EXPECT_EQ(c, kLine) << "row " << y;
            rows.push_back(y);
        }
    }
    return rows;
}

}  // namespace

TEST(LevelLines, CompThresholdInBothFormatsAndScales) {
    struct Case {
        int32_t format, scale, compThresh;
        std::vector<int32_t> rows;
    };
    // Each pair lies at equal distance around row 100. Format 2 levels are multiplied by 256
    // before the division by the scale: 3276 * 256 / 65536 = 12 gives 88 and 112, and halving the
    // scale gives 25, hence 75 and 125. Format 4 levels are divided as they are: 838863 / 65536 =
    // 12.
    const Case cases[] = {
        {2, 65536, 3276, {88, 112}},
        {4, 65536, 838863, {88, 112}},
        {2, 32768, 3276, {75, 125}},
    };
    for (const Case& c : cases) {
        Views v(c.format);
        v.h.viewA.scale = c.scale;
        v.Edit(qv::CompThreshold, 240);  // -20 dB
        ASSERT_EQ(g_slot[v.slot].Coef.compThresh, c.compThresh);
        v.Show();
        EXPECT_EQ(LineRows(v.h.viewA.window), c.rows) << c.format << " " << c.scale;
        // The line runs from the left x up to, not including, the right x.
        EXPECT_EQ(pl::hooks::ReadPixel(v.h.viewA.window, 0, c.rows[0]), kLine);
        EXPECT_EQ(pl::hooks::ReadPixel(v.h.viewA.window, 199, c.rows[0]), kLine);
        EXPECT_EQ(pl::hooks::ReadPixel(v.h.viewA.window, 200, c.rows[0]), kPicture);
        qv::TakeLevelLinesAway();
        EXPECT_TRUE(LineRows(v.h.viewA.window).empty()) << "drawing again restores the picture";
        EXPECT_EQ(qv::LevelLinesShowing(), 0);
    }
}

TEST(LevelLines, FollowTheValueAndAskForTheViewsOnce) {
    Views v(2);
    v.Edit(qv::CompThreshold, 240);
    v.Show();
    // The first lines are still showing here, so the second Show must also remove rows 88 and 112;
    // otherwise they would turn up beside 99 and 101.
    v.Edit(qv::CompThreshold, 160);  // -40 dB: 327 * 256 / 65536 = 1
    v.Show();
    EXPECT_EQ(LineRows(v.h.viewA.window), (std::vector<int32_t>{99, 101}));
    std::vector<uint32_t> codes = v.h.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), qv::kCmdGetWaveViews), 1);
}

TEST(LevelLines, TwoLanesAndTheLaneLimit) {
    Views v(2);
    v.h.viewA.lane1 = 100;
    v.h.viewA.lane2 = 160;
    v.h.viewA.bottom = 400;
    v.Edit(qv::CompThreshold, 240);
    v.Show();
    // The second pair is the first moved down by lane2 - lane1 = 60: 88 becomes 148 and 112
    // becomes 172.
    EXPECT_EQ(LineRows(v.h.viewA.window), (std::vector<int32_t>{88, 112, 148, 172}));
    qv::TakeLevelLinesAway();
    // d = 838656 / 27955 = 30: the lower line would sit on the lane limit 130 and is not drawn;
    // the upper one at 70 is, with its copy at 130.
    v.h.viewA.scale = 27955;
    v.Show();
    // Row 130 also shows that the lower line was left out: drawn there, it would cancel the upper
    // line's copy. Its own copy at 190 is absent too.
    EXPECT_EQ(LineRows(v.h.viewA.window), (std::vector<int32_t>{70, 130}));
}

TEST(LevelLines, ZeroLevelCancelsItself) {
    Views v(2);
    v.Edit(qv::GateFloor, 0);  // "-inf"
    ASSERT_EQ(g_slot[v.slot].Coef.gateFloorLevel, 0);
    v.Show();
    // Both lines fall on row 100 and the second undoes the first, yet they count as showing.
    // Removal draws the pair again, which cancels in the same way.
    EXPECT_EQ(qv::LevelLinesShowing(), 1);
    EXPECT_TRUE(LineRows(v.h.viewA.window).empty());
    qv::TakeLevelLinesAway();
    EXPECT_TRUE(LineRows(v.h.viewA.window).empty());
}

TEST(LevelLines, OtherBoxesDrawNothing) {
    Views v(2);
    v.Edit(qv::GateAttack, 10);
    v.Show();
    // Nothing was drawn, so both removals must do nothing: with XOR, an unmatched removal would
    // itself paint lines.
    qv::EraseLevelLinesOfViewB();
    qv::TakeLevelLinesAway();
    EXPECT_TRUE(LineRows(v.h.viewA.window).empty());
    std::vector<uint32_t> codes = v.h.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), qv::kCmdGetWaveViews), 0);
}

TEST(LevelLines, ViewBOnlyForItsOwnChannel) {
    for (int32_t shown : {4, 9}) {
        Views v(2, 4);
        v.h.viewB.valid = 1;
        v.h.viewB.channel = shown;
        v.Edit(qv::CompThreshold, 240);
        v.Show();
        std::vector<int32_t> expect = shown == 4 ? std::vector<int32_t>{88, 112} : std::vector<int32_t>{};
        EXPECT_EQ(LineRows(v.h.viewB.window), expect) << shown;
        // For channel 9 nothing was drawn in view B, so this erase must leave its picture
        // untouched.
        qv::EraseLevelLinesOfViewB();
        EXPECT_TRUE(LineRows(v.h.viewB.window).empty());
        EXPECT_EQ(LineRows(v.h.viewA.window), (std::vector<int32_t>{88, 112})) << "view A keeps its lines";
    }
}

TEST(LevelLines, NonsenseGeometryDrawsNothing) {
    struct Case {
        const char* what;
        void (*set)(TestHost::WaveView&);
    };
    const Case cases[] = {
        {"scale 0", [](TestHost::WaveView& w) { w.scale = 0; }},
        {"no window", [](TestHost::WaveView& w) { w.window = 0x00ABCDEF; }},
        {"far-away ends",
         [](TestHost::WaveView& w) {
             // The width of 4000000000 does not fit in a signed 32-bit integer.
             w.left = -2000000000;
             w.right = 2000000000;
         }},
        {"clip inverted",
         [](TestHost::WaveView& w) {
             w.top = 150;
             w.bottom = 50;
         }},
    };
    for (const Case& c : cases) {
        Views v(2);
        // Kept before the case changes the geometry, because "no window" overwrites the handle and
        // the pixels must still be read from the real view.
        pl::Wnd real = v.h.viewA.window;
        c.set(v.h.viewA);
        v.Edit(qv::CompThreshold, 240);
        uint32_t start = pl::TickCount();
        v.Show();
        qv::TakeLevelLinesAway();
        // One limit covers drawing and removal together, so walking the far-away line point by
        // point would show up as lost time. The unsigned difference stays right if the tick count
        // wraps.
        EXPECT_LT(pl::TickCount() - start, 500u) << c.what;
        EXPECT_TRUE(LineRows(real).empty()) << c.what;
    }
}
