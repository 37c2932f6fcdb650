// The assignment selector and automatic tracking, the options menu and its
// commands, presets, and the peak list window, through injected input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/offline_pass.h"
#include "host/prefs.h"
#include "host/table.h"
#include "offline/offline.h"
#include "panel/panel_internal.h"
#include "params/labels.h"
#include "tests/panel/panel_support.h"

using namespace qvtest;
namespace L = qv::layout;
using qv::g_slot;

namespace {

// A folder of this run's own below the temporary folder: the suites of
// several builds may run at once on one machine.
std::filesystem::path FreshFolder(const char* stem) {
    // mkdtemp replaces the six X characters in place with a unique ending and creates the folder,
    // so it needs a writable string. A failure is recorded with ADD_FAILURE because the ASSERT
    // macros cannot be used in a function that returns a value.
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "no temporary folder " << tmpl;
    return tmpl;
}

// A font whose line height (tmHeight) is `cell` pixels.
pl::Font FontOfHeight(int32_t cell) {
    // The line height of a font does not follow directly from the size asked for, so sizes 6 to 39
    // are tried in turn and measured in a memory DC. The first match is returned and belongs to
    // the caller, who must delete it. The result is 0 when no size gives that height.
    pl::Dc mem = pl::CreateCompatibleDC(0);
    for (int32_t px = 6; px < 40; ++px) {
        pl::Font f = pl::CreateFont(-px, 400, "DejaVu Sans");
        pl::Object old = pl::SelectObject(mem, f);
        pl::TextMetrics tm{};
        pl::GetTextMetrics(mem, &tm);
        // The font is taken out of the DC before it is either returned or deleted, so the DC does
        // not hold on to it.
        pl::SelectObject(mem, old);
        if (tm.height == cell) {
            pl::DeleteDC(mem);
            return f;
        }
        pl::DeleteObject(f);
    }
    pl::DeleteDC(mem);
    return 0;
}
// Opens the selector by a click a little inside the display's top left corner. It needs an open
// panel.
void ClickChannelDisplay() { Click(L::kChannelDisplay.left + 5, L::kChannelDisplay.top + 5); }

}  // namespace

// Rows sorted by the list box, the row map behind them, and a choice.
TEST(Selector, RowsSortedAndTheRowMap) {
    // Create takes a channel counted from 0 and the identity is one higher. With the last input at
    // 72 and the last return at 78, channel 79 becomes output 80 - 78 = 2 and channel 74 becomes
    // return 75 - 72 = 3.
    TestHost h(Screen(1280, 1024, 72, 78));
    int32_t s0 = h.Create(4), s1 = h.Create(79), s2 = h.Create(74);  // identities 5, 80, 75
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    ASSERT_EQ((std::vector<int32_t>{s0, s1, s2}), (std::vector<int32_t>{0, 1, 2}));
    ShowPanel(h, s0, 4);
    // Set before the selector opens, because the row marked at opening depends on it: row 0 while
    // tracking is on, otherwise the row of the shown slot.
    qv::g_prefs.autoTracking = 1;
    ClickChannelDisplay();
    pl::Wnd list = qv::SelectorList();
    ASSERT_NE(list, 0u);
    // The order is that of the texts, not of the channels: the return on channel 74 comes after
    // the output on channel 79.
    EXPECT_EQ(pl::hooks::ListBoxRows(list), (std::vector<std::string>{"Auto Tracking", "Input 05 - Set 00",
                                                                      "Output 02 - Set 01", "Return 03 - Set 02"}));
    EXPECT_EQ(pl::hooks::ListBoxSelection(list), 0) << "Auto Tracking is on";
    EXPECT_EQ(pl::hooks::ListBoxFont(list), h.font);
    // Row 3 holds slot 2, row 2 slot 1.
    h.ClearCalls();
    // A choice closes the selector, so this list handle is of no use afterwards. Each later choice
    // therefore begins with a new click and asks SelectorList again. Picking an assignment also
    // switches tracking off.
    pl::hooks::ListBoxChoose(list, 3);
    EXPECT_FALSE(qv::SelectorIsOpen()) << "closed after every selection";
    EXPECT_EQ(qv::g_table.PanelAssignment, 2);
    EXPECT_EQ(qv::g_prefs.autoTracking, 0);
    ClickChannelDisplay();
    EXPECT_EQ(pl::hooks::ListBoxSelection(qv::SelectorList()), 3) << "the shown slot's row";
    pl::hooks::ListBoxChoose(qv::SelectorList(), 2);
    EXPECT_EQ(qv::g_table.PanelAssignment, 1);
    // The row of the shown assignment only switches tracking off.
    ClickChannelDisplay();
    // Row 0 turns tracking on and leaves the shown slot as it is, here slot 1. Choosing row 2 next
    // picks that same slot, which leaves tracking as the one thing that changes.
    pl::hooks::ListBoxChoose(qv::SelectorList(), 0);
    EXPECT_EQ(qv::g_prefs.autoTracking, 1);
    ClickChannelDisplay();
    pl::hooks::ListBoxChoose(qv::SelectorList(), 2);
    EXPECT_EQ(qv::g_table.PanelAssignment, 1);
    EXPECT_EQ(qv::g_prefs.autoTracking, 0);
    // A click on the panel closes an open selector.
    ClickChannelDisplay();
    ASSERT_TRUE(qv::SelectorIsOpen());
    pl::hooks::InjectMouse(qv::PanelWindow(), pl::kWmRButtonDown, 300, 200);
    PumpFor(20);
    EXPECT_FALSE(qv::SelectorIsOpen());
    // The preferences are global and outlive the TestHost. SaveAndClearPreferences further down
    // expects tracking to be on.
    qv::g_prefs.autoTracking = 1;
}

// Size and place: h + 6 + h per assignment, 150 wide, kept on the screen.
TEST(Selector, SizeAndPlace) {
    struct Case {
        int32_t fontCell, assignments, screenW, screenH, panelX;
        int32_t x, y, w, h;  // -1: not looked at
    };
    // The second window would start at 896 + 4 = 900 and end at 1050, so it moves left to 1024 -
    // 150 - 4 = 870. The third needs 13 + 6 + 832 = 851 rows on a screen of 768, so it is cut to
    // 744, starts at y 20 and becomes 10 pixels wider. The fourth needs 13 + 6 + 520 = 539, which
    // fits once it is moved up to y 57.
    const Case cases[] = {
        {16, 10, 1280, 1024, 100, -1, -1, 150, 182},  // 16 + 6 + 160
        {15, 2, 1024, 768, 424, 870, -1, 150, 51},    // display ends at screen x 896
        {13, 64, 1024, 768, 100, -1, 20, 160, 744},   // 851 high: scrolls
        {13, 40, 1024, 600, 100, -1, 600 - 539 - 4, 150, 539},
    };
    for (const Case& c : cases) {
        TestHost h(Screen(c.screenW, c.screenH, 72, 78));
        pl::Font font = FontOfHeight(c.fontCell);
        // The font must be in g_host before the panel opens, since the panel's DC is expected to
        // carry it. The check on tm.height below confirms this before any size is judged, as every
        // expected height is built from that line height.
        qv::g_host.textFont = font;
        qv::PanelRect() = qv::PanelRectangle{c.panelX, 100, 535, 211};
        int32_t first = -1;
        for (int32_t i = 0; i < c.assignments; ++i) {
            int32_t s = h.Create(i);
            // The panel shows the first slot created; the others exist to fill the list.
            if (first < 0) first = s;
        }
        ShowPanel(h, first, 0);
        pl::TextMetrics tm;
        pl::GetTextMetrics(qv::OriginalPanel().State().dc, &tm);
        ASSERT_EQ(tm.height, c.fontCell);
        ClickChannelDisplay();
        pl::Rect r;
        ASSERT_TRUE(pl::GetWindowRect(qv::SelectorWindow(), &r));
        // With -1 the expected place is the one without correction: 4 pixels right of the channel
        // display and level with its top. The display ends 472 pixels into the panel (896 - 424),
        // so a panel at x 100 gives 100 + 472 + 4 = 576.
        if (c.x >= 0) {
            EXPECT_EQ(r.left, c.x);
        } else {
            EXPECT_EQ(r.left, c.panelX + L::kChannelDisplay.right + 4);
        }
        if (c.y >= 0) {
            EXPECT_EQ(r.top, c.y);
        } else {
            EXPECT_EQ(r.top, 100 + L::kChannelDisplay.top);
        }
        EXPECT_EQ(r.right - r.left, c.w) << c.assignments;
        EXPECT_EQ(r.bottom - r.top, c.h) << c.assignments;
        // One row more than there are assignments, for "Auto Tracking" at the top.
        EXPECT_EQ(pl::hooks::ListBoxRows(qv::SelectorList()).size(), static_cast<size_t>(c.assignments + 1));
        // The panel and the selector must be gone before the font they draw with is deleted.
        h.Shutdown();
        pl::DeleteObject(font);
    }
}

// Automatic tracking follows the host's channel to the lowest slot on it,
// never away from a shown slot on that channel nor to a solo bus.
TEST(Selector, AutomaticTracking) {
    TestHost h;
    // Slots b and c share channel 7, which lets the test tell "the lowest slot" from "a slot
    // already shown".
    int32_t a = h.Create(2), b = h.Create(7), c = h.Create(7), d = h.Create(9);
    ShowPanel(h, a, 2);
    qv::g_prefs.autoTracking = 1;
    // Plays the host selecting a channel: the number goes into the first argument word, then the
    // handler is called, in that order.
    auto select = [&](int32_t channel) {
        h.Set(qv::kRecArgA, channel);
        h.Handle(qv::kHandlerChannelSelected);
    };
    select(5);  // no assignment there
    EXPECT_EQ(qv::g_table.PanelAssignment, a);
    select(7);
    EXPECT_EQ(qv::g_table.PanelAssignment, b) << "the lower of two";
    // Brings up the higher of the two slots on channel 7 without going through tracking. Selecting
    // channel 7 again must then leave it alone, although b would be the lower match.
    qv::SetPanelAssignment(c);
    qv::OpenPanel(c, 0);
    select(7);
    EXPECT_EQ(qv::g_table.PanelAssignment, c) << "already shows one of them";
    g_slot[d].SoloBus = 1;
    select(9);
    EXPECT_EQ(qv::g_table.PanelAssignment, c) << "a solo bus never moves the panel";
    // The solo mark is removed before tracking is switched off, so each refusal on channel 9 has a
    // single cause. With both obstacles gone, the last selection moves the panel to d.
    g_slot[d].SoloBus = 0;
    qv::g_prefs.autoTracking = 0;
    select(9);
    EXPECT_EQ(qv::g_table.PanelAssignment, c) << "tracking off";
    qv::g_prefs.autoTracking = 1;
    select(9);
    EXPECT_EQ(qv::g_table.PanelAssignment, d);
}

// The twelve commands in their order, the dB check mark, and the five
// offline items greyed while the host plays or on a live-mix host.
TEST(OptionsMenu, ItemsAndGreying) {
    struct Case {
        int32_t transport, liveMix, db;
    };
    // An id of 0 with an empty text stands for a separator. The position of each entry matters, as
    // the menu is compared index by index.
    const std::vector<std::pair<uint32_t, std::string>> want = {{5000, "Help Contents"},
                                                                {0, ""},
                                                                {5002, "Save Preferences"},
                                                                {5003, "Clear Preferences"},
                                                                {0, ""},
                                                                {5004, "Undo Edl  (Keep Quorvanel Open)"},
                                                                {0, ""},
                                                                {5006, "Load Presets"},
                                                                {5008, "Save Presets"},
                                                                {0, ""},
                                                                {5010, "PeakLimit/Normalize Display As Db"},
                                                                {0, ""},
                                                                {5012, "Remove Silence  (Split/Mark)"},
                                                                {5014, "Remove Silence  (Automatic)"},
                                                                {0, ""},
                                                                {5016, "Find Peaks"},
                                                                {5018, "Re-Display Last Peaks List"},
                                                                {0, ""},
                                                                {5020, "About"}};
    const std::vector<uint32_t> offline = {5004, 5012, 5014, 5016, 5018};
    // The three cases are an idle host, a playing host with the dB display on, and a live-mix
    // host. Playing and live mix must each grey the offline items by themselves.
    for (Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 1, 0}}) {
        TestHost h(Screen(1280, 1024));
        int32_t s = h.Create(3);
        h.Set(qv::kRecLiveMixHost, c.liveMix);
        qv::g_prefs.showLimitInDb = c.db;
        ShowPanel(h, s, 3);
        qv::g_table.TransportState = c.transport;
        // Forgets menus from earlier cases and tests, so that the single menu expected below is
        // the one opened here.
        pl::hooks::ClearMenus();
        Options(5016);  // greyed in two of the cases: then not taken
        auto menus = pl::hooks::MenusSeen();
        ASSERT_EQ(menus.size(), 1u);
        const auto& m = menus[0];
        ASSERT_EQ(m.items.size(), want.size());
        bool grey = c.transport != 0 || c.liveMix != 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const auto& it = m.items[i];
            // A separator has no id or text worth comparing, so the loop moves on after its flag.
            if (want[i].first == 0) {
                EXPECT_TRUE(it.flags & pl::kMfSeparator) << i;
                continue;
            }
            EXPECT_EQ(it.id, want[i].first);
            EXPECT_EQ(it.text, want[i].second);
            bool isOffline = std::find(offline.begin(), offline.end(), it.id) != offline.end();
            // Either flag counts as greyed, and the comparison works both ways: an item outside
            // the offline list fails if it is greyed, and an offline item fails if it is not.
            EXPECT_EQ((it.flags & (pl::kMfGrayed | pl::kMfDisabled)) != 0, isOffline && grey) << it.text;
            EXPECT_EQ((it.flags & pl::kMfChecked) != 0, it.id == 5010 && c.db == 1) << it.text;
        }
        // The menu's place is recorded in screen coordinates, so the fixed point inside the panel
        // is converted before the comparison.
        pl::Point at{503, 68};
        pl::ClientToScreen(qv::PanelWindow(), &at);
        EXPECT_EQ(m.x, at.x);
        EXPECT_EQ(m.y, at.y);
        EXPECT_EQ(m.owner, qv::PanelWindow());
        // When the item is enabled, the scripted choice arms the pass and sends one
        // RunOfflinePass. When it is greyed, neither may happen, which shows that greying blocks
        // the command and is not mere looks.
        EXPECT_EQ(qv::g_table.FindPeaksArmed, grey ? 0 : 1);
        EXPECT_EQ(Count(h, qv::kCmdRunOfflinePass), grey ? 0 : 1);
        // These globals are not members of the TestHost, so they are put back here for the next
        // case.
        qv::g_table.TransportState = 0;
        qv::g_table.FindPeaksArmed = 0;
        qv::g_prefs.showLimitInDb = 0;
    }
}

// The dB toggle redraws only the labels; the offline items arm and post
// RunOfflinePass once per choice; Undo remembers the slot; Help hands the
// path beside the library to the platform.
TEST(OptionsMenu, Commands) {
    pl::hooks::SetModulePath("C:\\Fx\\Parlin_FX_Quorvanel.dll");
    {
        TestHost h(Screen(1280, 1024));
        int32_t s = h.Create(3);
        ShowPanel(h, s, 3);
        qv::g_prefs.showLimitInDb = 0;
        g_slot[s].LiveParams.v[qv::PkLimitOn] = 1;
        g_slot[s].LiveParams.v[qv::PkLimit] = 98;
        EXPECT_EQ(std::string(qv::BoxText(g_slot[s].LiveParams, qv::PkLimit, 0)), "98%");
        const L::Box& pk = L::kBoxes[L::kPkLimitBox].text;
        // The limit was changed after the panel had painted, so the box is drawn once more.
        // Otherwise the row saved next would show the old value, and the comparison would prove
        // nothing about the toggle.
        qv::DrawValueBox(L::kPkLimitBox, qv::OriginalPanel().State().dc, 1);
        std::vector<pl::Color> before;
        for (int32_t x = pk.left; x <= pk.right; ++x) before.push_back(PanelPixel(x, (pk.top + pk.bottom) / 2));
        h.ClearCalls();
        Options(5010);
        EXPECT_EQ(qv::g_prefs.showLimitInDb, 1);
        EXPECT_EQ(g_slot[s].LiveParams.v[qv::PkLimit], 98);
        // The stored value stays 98 and just its text changes: 20 * log10(0.98) is about -0.18.
        EXPECT_EQ(std::string(qv::BoxText(g_slot[s].LiveParams, qv::PkLimit, 1)), "-0.18db");
        std::vector<pl::Color> after;
        for (int32_t x = pk.left; x <= pk.right; ++x) after.push_back(PanelPixel(x, (pk.top + pk.bottom) / 2));
        EXPECT_NE(before, after) << "the Pk Limit box was redrawn";
        EXPECT_TRUE(h.calls.empty()) << "nothing reported";
        pl::hooks::ClearMenus();
        // Opens the menu again without choosing anything, to look at its check mark. Entry 10 is
        // the dB item, counting separators.
        Options(0);
        EXPECT_TRUE(pl::hooks::MenusSeen().at(0).items[10].flags & pl::kMfChecked);
        qv::g_prefs.showLimitInDb = 0;

        h.ClearCalls();
        // Arming is a flag, so the second choice leaves it at 1, yet each choice posts its own
        // command. The two Remove Silence items then replace each other's mode, 2 and 1, and bring
        // the count to 4.
        Options(5016);
        Options(5016);
        EXPECT_EQ(qv::g_table.FindPeaksArmed, 1);
        EXPECT_EQ(Count(h, qv::kCmdRunOfflinePass), 2) << "posted twice";
        Options(5012);
        EXPECT_EQ(qv::g_table.RemoveSilenceMode, 2);
        Options(5014);
        EXPECT_EQ(qv::g_table.RemoveSilenceMode, 1);
        EXPECT_EQ(Count(h, qv::kCmdRunOfflinePass), 4);

        h.ClearCalls();
        Options(5004);
        EXPECT_EQ(qv::g_table.UndoReopenFlag, 1);
        EXPECT_EQ(qv::g_table.UndoReopenSlot, s);
        // The identity of channel 3 is 3 + 1 = 4. Slot and identity are both remembered along with
        // the flag.
        EXPECT_EQ(qv::g_table.UndoReopenIdentity, 4);
        EXPECT_EQ(h.Codes(), std::vector<uint32_t>{qv::kCmdUndoEdit});
        // Saving and loading the same slot plays the host's part after an undo. The load finds the
        // flag set, reopens the panel on that slot and clears the flag.
        h.Load(s, h.Save(s));  // the host hands the state back: the panel reopens on the slot
        EXPECT_EQ(qv::g_table.UndoReopenFlag, 0);
        EXPECT_EQ(qv::g_table.PanelAssignment, s);
        EXPECT_TRUE(qv::PanelIsOpen());

        Options(5000);
        pl::Wnd owner;
        // The help path is the library's path with its ending changed from .dll to .hlp.
        EXPECT_EQ(pl::hooks::LastHelpPath(&owner), "C:\\Fx\\Parlin_FX_Quorvanel.hlp");
        EXPECT_EQ(owner, h.window);
    }
    pl::hooks::SetModulePath("");
}

// Presets: a place saved from one assignment and loaded into it again; a
// file that is not one valid chunk is refused with the host's message box.
TEST(Presets, SaveLoadAndRefusal) {
    std::filesystem::path root = FreshFolder("qv_presets_test");
    // Windows paths are mapped below this folder: C:\Fx becomes C/Fx under the root. Files the
    // panel writes beside its library therefore stay inside the test's own folder.
    pl::hooks::SetFileRoot(root.c_str());
    pl::hooks::SetModulePath("C:\\Fx\\Parlin_FX_Quorvanel.dll");
    {
        TestHost h(Screen(1280, 1024));
        int32_t s = h.Create(3);
        ShowPanel(h, s, 3);
        qv::ParamSet& p = g_slot[s].LiveParams;
        // What the user set: a preset keeps the recorded values, as a saved state does.
        p.v[qv::GateThreshold] = g_slot[s].BaseParams.v[qv::GateThreshold] = 250;
        p.v[qv::CompRatio] = g_slot[s].BaseParams.v[qv::CompRatio] = 7;
        Options(5008);
        ASSERT_NE(qv::PresetWindow(), 0u);
        pl::Wnd list = pl::GetDlgItem(qv::PresetWindow(), qv::kPresetListId);
        ASSERT_EQ(pl::hooks::ListBoxRows(list).size(), 16u);
        EXPECT_EQ(pl::hooks::ListBoxRows(list)[2], "Preset 03  (empty)");
        // Rows count from 0, so row 2 is Preset 03. The choice writes the file at once and closes
        // the window.
        pl::hooks::ListBoxChoose(list, 2);
        EXPECT_EQ(qv::PresetWindow(), 0u);
        std::filesystem::path file = root / "C" / "Fx" / "Quorvanel Presets" / "Preset 03.qvc";
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 168u);

        // Changes the live values alone, so that finding 250 and 7 again can only come from the
        // load.
        p.v[qv::GateThreshold] = 10;
        p.v[qv::CompRatio] = 1;
        h.ClearCalls();
        Options(5006);
        // The window was closed by the save and is a new one now, so its list must be looked up
        // again. The row has lost its "(empty)" mark because the file exists.
        list = pl::GetDlgItem(qv::PresetWindow(), qv::kPresetListId);
        EXPECT_EQ(pl::hooks::ListBoxRows(list)[2], "Preset 03  ");
        pl::hooks::ListBoxChoose(list, 2);
        EXPECT_EQ(p.v[qv::GateThreshold], 250);
        EXPECT_EQ(p.v[qv::CompRatio], 7);
        EXPECT_EQ(g_slot[s].Coef.compRatioFactor != 0, true);
        EXPECT_EQ(Count(h, qv::kCmdShowMessageBox), 0);

        // Not a chunk: the right size with a wrong tag, and a short file.
        for (size_t bytes : {168u, 20u}) {
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete before the menu opens. The folder is there from the save above. 168 bytes
            // is the length of a real preset, so that file can only be refused for its content.
            std::ofstream(root / "C" / "Fx" / "Quorvanel Presets" / "Preset 05.qvc", std::ios::binary)
                << std::string(bytes, 'x');
            p.v[qv::GateThreshold] = 10;
            h.ClearCalls();
            Options(5006);
            pl::hooks::ListBoxChoose(pl::GetDlgItem(qv::PresetWindow(), qv::kPresetListId), 4);
            EXPECT_EQ(p.v[qv::GateThreshold], 10) << bytes;
            // One message box and nothing else: a refused file leaves the values as they were and
            // reports no edit.
            ASSERT_EQ(h.Codes(), std::vector<uint32_t>{qv::kCmdShowMessageBox}) << bytes;
            EXPECT_EQ(h.calls[0].caption, "ERROR!");
        }
    }
    pl::hooks::SetModulePath("");
    pl::hooks::SetFileRoot(".");
    std::filesystem::remove_all(root);
}

// Save writes the preferences file beside the library; Clear deletes it,
// shows its notice for 800 ms and leaves the values in memory alone.
TEST(OptionsMenu, SaveAndClearPreferences) {
    std::filesystem::path root = FreshFolder("qv_prefs_menu_test");
    pl::hooks::SetFileRoot(root.c_str());
    pl::hooks::SetModulePath("C:\\Fx\\Parlin_FX_Quorvanel.dll");
    {
        TestHost h(Screen(1280, 1024));
        // The library's folder has to exist under the root before the preferences file can be
        // written there.
        std::filesystem::create_directories(root / "C" / "Fx");
        int32_t s = h.Create(3);
        ShowPanel(h, s, 3);
        std::filesystem::path file = root / "C" / "Fx" / "Parlin_FX_Quorvanel.prf";
        Options(5002);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 204u);
        // Copied before the clear, to show that deleting the file leaves the panel's place in
        // memory untouched.
        qv::PanelRectangle kept = qv::PanelRect();
        auto t0 = pl::TickCount();
        Options(5003);
        // The menu command does not return until the notice has run its time. The bound is 10 ms
        // below the 800 to leave room for the clock's steps.
        EXPECT_GE(pl::TickCount() - t0, 790u) << "the notice stays 800 ms";
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(qv::NoticeWindow(), 0u);
        EXPECT_EQ(qv::PanelRect().x, kept.x);
        EXPECT_EQ(qv::g_prefs.autoTracking, 1);
    }
    pl::hooks::SetModulePath("");
    pl::hooks::SetFileRoot(".");
    std::filesystem::remove_all(root);
}

// The peak list after a find-peaks pass: its window, tab stops and 50 lines;
// a chosen line gives the host's view B the focus and moves its cursor.
TEST(PeakList, WindowPlaceLinesAndGoTo) {
    struct Case {
        int32_t screenW, screenH, x, y;
    };
    for (Case c : {Case{1280, 1024, 8, 18}, Case{500, 190, -24, 6}}) {
        TestHost h(Screen(c.screenW, c.screenH));
        int32_t s = h.Create(3);
        qv::PanelRect() = qv::PanelRectangle{0, 0, 535, 211};
        ShowPanel(h, s, 3);
        pl::Wnd viewB = h.MakeWaveView();
        // The handle goes into the host's record, where the list looks for the view that gets the
        // focus.
        h.Set(qv::kRecWaveViewBWindow, static_cast<int32_t>(viewB));
        // Finding peaks must be armed before the transport starts, so that the pass that follows
        // collects them.
        Options(5016);
        h.Start(s, 2, 5);
        std::vector<int16_t> audio(2000, 0);
        // Both channels get the same square half-waves, with the sign changing every 10 frames and
        // the size growing by 1 per frame. The first peaks at 100 + 9 = 109, the next at -119.
        // 1000 frames give 100 half-waves, more than enough to fill the 50 lines.
        for (int32_t i = 0; i < 1000; ++i) {
            int16_t v = static_cast<int16_t>(((i / 10) % 2 ? -1 : 1) * (100 + i));  // half-waves of 10 frames
            audio[2 * i] = audio[2 * i + 1] = v;
        }
        h.Process(s, audio, 5000);
        h.Stop(s);
        pl::Wnd w = qv::PeakListWindow();
        ASSERT_NE(w, 0u) << c.screenW;
        pl::Rect r;
        pl::GetWindowRect(w, &r);
        // The expected offsets are measured from the corner of the panel's client area, so that
        // corner is first converted to the screen.
        pl::Point origin{0, 0};
        pl::ClientToScreen(qv::PanelWindow(), &origin);
        EXPECT_EQ(r.left - origin.x, c.x);
        EXPECT_EQ(r.top - origin.y, c.y);
        EXPECT_EQ(r.right - r.left, 520);
        EXPECT_EQ(pl::hooks::FindWindowByTitle("Peak Information Results (PkLimit And Normalize Ignored)"), w);
        pl::Wnd list = pl::GetDlgItem(w, qv::kPeakListId);
        auto rows = pl::hooks::ListBoxRows(list);
        ASSERT_EQ(rows.size(), 50u);
        char line[96];
        // The expected line is made by the same function that formats the peaks, with the row
        // number as the peak's index. This works because the list keeps the order of the peaks,
        // and so row 2 can stand for peak 2 in the choice below.
        qv::PeakLineText(qv::g_offline, 2, line, sizeof line);
        EXPECT_EQ(rows[2], line) << "in peak order, not sorted";
        EXPECT_EQ(pl::hooks::ListBoxSelection(list), 0);
        EXPECT_EQ(pl::hooks::ListBoxTabStops(list), (std::vector<int32_t>{70, 92, 128, 182}));
        // A position of 0 would make the cursor check pass even if the command carried no
        // position.
        ASSERT_NE(qv::PeakPosition(qv::g_offline, 2), 0u);
        h.ClearCalls();
        pl::hooks::ListBoxChoose(list, 2);
        EXPECT_EQ(pl::GetFocus(), viewB);
        ASSERT_EQ(h.Codes(), std::vector<uint32_t>{qv::kCmdSetCursor});
        EXPECT_EQ(static_cast<uint32_t>(h.calls[0].lParam), qv::PeakPosition(qv::g_offline, 2));
        // Re-display fills the same window again; the close box closes it.
        Options(5018);
        EXPECT_EQ(qv::PeakListWindow(), w);
        EXPECT_EQ(pl::hooks::ListBoxRows(list).size(), 50u);
        // The close is posted, not sent, so it takes effect once the messages are pumped. The list
        // box is a child and goes with its window.
        pl::PostMessage(w, pl::kWmClose, 0, 0);
        PumpFor(20);
        EXPECT_EQ(qv::PeakListWindow(), 0u);
        EXPECT_FALSE(pl::IsWindow(list));
    }
}
