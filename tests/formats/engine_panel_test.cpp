// The panel over one Engine, as a plug-in format shows it: the values it
// draws are the Engine's, its edits go into the Engine with the panel's links
// and are told to the format, the key source is Self or the side-chain, and
// what belongs to the original host gives a notice.
#include "formats/panel/engine_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/params.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/support/panel_session.h"

using namespace qv;
using namespace qv::formats;
using qvtest::Click;
using qvtest::PumpFor;
namespace L = qv::layout;

namespace {

// What the format heard, one line per event.
struct Heard {
    std::vector<std::string> lines;
    static void Begin(void* c, int32_t param) {
        static_cast<Heard*>(c)->lines.push_back("begin " + std::to_string(param));
    }
    static void Changed(void* c, int32_t param, int32_t value) {
        static_cast<Heard*>(c)->lines.push_back(std::to_string(param) + "=" + std::to_string(value));
    }
    static void End(void* c) { static_cast<Heard*>(c)->lines.push_back("end"); }
};

// An active Engine with a side-chain input, and its panel open.
struct Open {
    Engine engine{true};
    Heard heard;
    EnginePanel panel{engine, PanelEditEvents{Heard::Begin, Heard::Changed, Heard::End, &heard}};
    explicit Open(std::initializer_list<std::pair<int32_t, int32_t>> values = {}) {
        EXPECT_TRUE(engine.Activate(48000));
        for (auto [p, v] : values) engine.Set(p, v, false);
        panel.View().Open(0, 0);
        PumpFor(20);
    }
    ~Open() {
        panel.View().Close();
        pl::hooks::ClearMenus();
    }
    void Choose(int32_t box, uint32_t choice) {
        pl::hooks::ScriptMenuChoice(choice);
        const L::Box& t = L::kBoxes[box].text;
        Click(panel.View().Window(), t.left + 2, t.top + 5);
    }
};

// The lit picture of a button where the panel shows it.
bool Lit(pl::Wnd panel, int32_t button) {
    const L::Box& r = L::kButtons[button].picture;
    pl::Bitmap b = pl::LoadBitmap(L::kButtons[button].resource);
    pl::Dc mem = pl::CreateCompatibleDC(0);
    pl::Object old = pl::SelectObject(mem, b);
    bool same = true;
    for (int32_t y = r.top; y < r.bottom && same; ++y)
        for (int32_t x = r.left; x < r.right && same; ++x)
            same = pl::GetPixel(mem, x - r.left, y - r.top) == pl::hooks::ReadPixel(panel, x, y);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);
    pl::DeleteObject(b);
    return same;
}

}  // namespace

TEST(EnginePanel, DrawsTheEnginesValues) {
    Open o({{GateOn, 1}, {CompOn, 0}});
    ASSERT_TRUE(o.panel.View().IsOpen());
    EXPECT_TRUE(Lit(o.panel.View().Window(), L::kGateOnButton));
    EXPECT_FALSE(Lit(o.panel.View().Window(), L::kCompOnButton));
    char label[32];
    o.panel.ChannelLabel(label, sizeof label);
    EXPECT_STREQ(label, "Quorvanel SC");
}

// A Normalize level chosen from its list switches the limiter on first, as
// on the original host's panel; the format hears the gesture and every value.
TEST(EnginePanel, EditsGoIntoTheEngineWithTheLinks) {
    Open o({{PkLimitOn, 0}, {PkLimit, 0}, {NormalizeOn, 0}});
    o.Choose(L::kNormalizeBox, 5100 + 50);
    EXPECT_EQ(o.engine.Value(Normalize), 50);
    EXPECT_EQ(o.engine.Value(PkLimitOn), 1);
    EXPECT_EQ(o.engine.Value(PkLimit), 100);
    EXPECT_EQ(o.engine.Value(NormalizeOn), 1);
    const std::vector<std::string> heard{"begin 21", "21=50", "19=100", "18=1", "20=1", "end"};
    EXPECT_EQ(o.heard.lines, heard);

    // A button: the gate switched on, and lit.
    o.heard.lines.clear();
    const L::Box& gate = L::kButtons[L::kGateOnButton].hit;
    Click(o.panel.View().Window(), gate.left + 2, gate.top + 2);
    EXPECT_EQ(o.engine.Value(GateOn), 1);
    EXPECT_TRUE(Lit(o.panel.View().Window(), L::kGateOnButton));
    EXPECT_EQ(o.heard.lines, (std::vector<std::string>{"begin 6", "6=1", "end"}));
}

// The Key box offers Self and the side-chain only.
TEST(EnginePanel, KeySourceIsSelfOrTheSideChain) {
    Open o;
    o.Choose(L::kKeyBox, 5100 + 1);
    const auto menus = pl::hooks::MenusSeen();
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 2u);
    EXPECT_EQ(menus[0].items[0].text, "Self");
    EXPECT_EQ(menus[0].items[1].text, "Side-chain");
    EXPECT_EQ(o.engine.Value(kParamKeySource), kKeySideChain);
}

// Find Peaks belongs to the original host: a notice says so, nothing runs.
TEST(EnginePanel, OriginalHostCommandsGiveANotice) {
    Open o;
    pl::hooks::ScriptMenuChoice(5016);  // Find Peaks
    Click(o.panel.View().Window(), L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
    PumpFor(20);
    ASSERT_NE(o.panel.View().NoticeWindow(), 0u);
    EXPECT_NE(std::string(EnginePanel::NoticeFor(PanelCommand::kFindPeaks)).find("Find Peaks"), std::string::npos);
}

