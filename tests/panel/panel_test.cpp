// The panel window through the exports and injected input: where it opens,
// what it paints, how it closes, the meter's LEDs, and bad handles.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "host/addrword.h"
#include "host/host_panel.h"
#include "host/meter.h"
#include "host/prefs.h"
#include "panel/panel_internal.h"
#include "params/derive.h"
#include "tests/panel/panel_support.h"

using namespace qvtest;
namespace L = qv::layout;
using qv::g_slot;

// Each case gets its own TestHost, opens the panel through the ShowPanel handler and compares the
// real window rectangle with the place the case expects. The PlaceWindow command is checked from
// the recorded calls, so the test covers both what the host was asked and where the window ended
// up.
TEST(PanelPlace, FirstOpening) {
    struct Case {
        int32_t screenW;
        int32_t anchorX, anchorY;  // -1: no anchor
        int32_t hostX, hostY;      // -1: the host leaves the place alone
        int32_t x, y;
    };
    // With an anchor the panel opens 40 pixels right of and below its corner: 100 + 40 = 140 and
    // 200 + 40 = 240. Without one it is centred across the screen, (1280 - 535) / 2 = 372 after
    // rounding down, at y 80. In the third row the host's answer replaces that default.
    const Case cases[] = {
        {1024, 100, 200, -1, -1, 140, 240},
        {1280, -1, -1, -1, -1, 372, 80},
        {1280, -1, -1, 30, 20, 30, 20},  // the host moves it through PlaceWindow
    };
    for (const Case& c : cases) {
        TestHost h(Screen(c.screenW, 768));
        // The callback below has an empty capture list, so it can reach the running case only
        // through a static variable. The pointer is set again on every pass, because the static
        // keeps its old value between cases.
        static const Case* current;
        current = &c;
        // Plays a host that answers PlaceWindow. The command's block holds the addresses of the
        // panel's x and y as 32-bit words, so the answer is written through those pointers while
        // the command is still being handled. A negative hostX leaves both values as the panel
        // proposed them.
        h.onCommand = [](TestHost& host, uint32_t code, int32_t) {
            if (code != qv::kCmdPlaceWindow || current->hostX < 0) return;
            using B = qv::PlaceWindowBlock;
            *static_cast<int32_t*>(qv::AddressFromWord(static_cast<uint32_t>(host.Get(B::kXAddress)))) = current->hostX;
            *static_cast<int32_t*>(qv::AddressFromWord(static_cast<uint32_t>(host.Get(B::kYAddress)))) = current->hostY;
        };
        pl::RegisterClass("ANCHOR", pl::DefWindowProc);
        // Handle 0 is what ShowPanel passes on when a case has no anchor. The anchor's own size
        // plays no part in the expected place, which is measured from its top left corner.
        pl::Wnd anchor = c.anchorX < 0 ? 0 : pl::CreateWindow("ANCHOR", "", c.anchorX, c.anchorY, 300, 300, 0);
        int32_t slot = h.Create(3);
        ShowPanel(h, slot, 3, anchor);
        ASSERT_TRUE(qv::PanelIsOpen()) << c.x;
        int32_t x, y, w, ht;
        ASSERT_TRUE(qv::PanelWindowRect(&x, &y, &w, &ht));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, 535);
        EXPECT_EQ(ht, 211);
        // PlaceWindow: width, height, window 0, and the two addresses.
        ASSERT_EQ(Count(h, qv::kCmdPlaceWindow), 1);
        // The count above is exactly one, so the checks inside run once and cannot be skipped by
        // an empty list.
        for (const HostCall& call : h.calls)
            if (call.code == qv::kCmdPlaceWindow) {
                EXPECT_EQ(call.Word(qv::PlaceWindowBlock::kWidth), 535);
                EXPECT_EQ(call.Word(qv::PlaceWindowBlock::kHeight), 211);
                EXPECT_EQ(call.Word(qv::PlaceWindowBlock::kWindow), 0);
            }
        // The panel is shut down while its anchor still exists, and the class is unregistered at
        // the end of the pass so that the next case can register ANCHOR again.
        h.Shutdown();
        pl::DestroyWindow(anchor);
        pl::UnregisterClass("ANCHOR");
    }
}

TEST(PanelPlace, ScreenEdgesAtRightAndBottomOnly) {
    struct Case {
        int32_t x, y, wantX, wantY;
    };
    // The 4-pixel gap is applied once an edge is passed, not before. At x 489 the right edge is
    // 489 + 535 = 1024, which still fits and is left alone, while 900 is pulled back to 485.
    const Case cases[] = {
        {900, 100, 485, 100},  // 1024 - 535 - 4
        {-50, -20, -50, -20},  // left and top are not corrected
        {100, 700, 100, 553},  // 768 - 211 - 4
        {489, 553, 489, 553},  // just fits
    };
    for (const Case& c : cases) {
        TestHost h(Screen(1024, 768));
        // Writing PanelRect before the panel opens stands for a place remembered from earlier.
        // That is why no PlaceWindow command is expected below.
        qv::PanelRect() = qv::PanelRectangle{c.x, c.y, 535, 211};
        int32_t slot = h.Create(0);
        ShowPanel(h, slot, 0);
        int32_t x, y, w, ht;
        ASSERT_TRUE(qv::PanelWindowRect(&x, &y, &w, &ht));
        EXPECT_EQ(x, c.wantX) << c.x;
        EXPECT_EQ(y, c.wantY) << c.y;
        EXPECT_EQ(Count(h, qv::kCmdPlaceWindow), 0) << "a placed panel asks no PlaceWindow";
    }
}

// ClosePanel has to read the window's position before the window is gone and store it in
// PanelRect. The second ShowPanel then opens from that stored place, so a move of the window
// survives a close and reopen without any help from the host.
TEST(PanelPlace, ClosingRemembersTheMovedPlace) {
    TestHost h(Screen(1280, 1024));
    int32_t slot = h.Create(0);
    ShowPanel(h, slot, 0);
    pl::MoveWindow(qv::PanelWindow(), 210, 330, 535, 211);  // the user dragged it
    qv::ClosePanel();
    EXPECT_FALSE(qv::PanelIsOpen());
    // -1 in PanelAssignment means that no slot is shown.
    EXPECT_EQ(qv::g_table.PanelAssignment, -1);
    EXPECT_EQ(qv::PanelRect().x, 210);
    EXPECT_EQ(qv::PanelRect().y, 330);
    ShowPanel(h, slot, 0);
    int32_t x, y, w, ht;
    ASSERT_TRUE(qv::PanelWindowRect(&x, &y, &w, &ht));
    EXPECT_EQ(x, 210);
    EXPECT_EQ(y, 330);
}

// The channel display's names and the selector's, from one decision.
TEST(PanelLabel, ChannelLabels) {
    struct Case {
        int32_t liveMix, identity, mixer, solo;
        const char* display;
        const char* selector;
    };
    // With last input 72 and last return 78, identities up to 72 are inputs, 73 to 78 are returns
    // counted from 72, and higher ones are outputs counted from 78: 75 gives return 3 and 80 gives
    // output 2. On a live-mix host a mixer number takes precedence over the solo flag, as the row
    // with mixer 3 and solo 1 shows. Identity -1 gives dashes in either mode.
    const Case cases[] = {
        {0, 5, 0, 0, "I-05", "Input 05 - Set 00"},
        {0, 75, 0, 0, "R-03", "Return 03 - Set 00"},
        {0, 80, 0, 0, "O-02", "Output 02 - Set 00"},
        {0, 72, 0, 0, "I-72", "Input 72 - Set 00"},
        {0, 73, 0, 0, "R-01", "Return 01 - Set 00"},
        {0, -1, 0, 0, "- - -", "- - -"},
        {1, 1, 0, 1, "Solo - FOH", "Solo - FOH"},
        {1, 2, 0, 1, "Solo - MON", "Solo - MON"},
        {1, 7, 2, 0, "M:02 - I:07", "Mixer 02 - Input 07"},
        {1, 75, 3, 0, "M:03 - R:03", "Mixer 03 - Return 03"},
        {1, 80, 4, 0, "M:04 - O:02", "Mixer 04 - Output 02"},
        {1, 75, 3, 1, "M:03 - R:03", "Mixer 03 - Return 03"},
        {1, -1, 1, 0, "- - -", "- - -"},
    };
    HostOptions o;
    o.lastInput = 72;
    o.lastReturn = 78;
    TestHost h(o);
    int32_t slot = h.Create(4);
    // The expected selector texts end in "Set 00", which is the slot's number, so the table holds
    // only for slot 0.
    ASSERT_EQ(slot, 0);
    // ChannelLabel takes no slot argument, so the shown assignment is set here by hand. No window
    // is needed, since both functions only fill a text buffer.
    qv::g_table.PanelAssignment = slot;
    for (const Case& c : cases) {
        h.Set(qv::kRecLiveMixHost, c.liveMix);
        g_slot[slot].ChannelIdentity = c.identity;
        g_slot[slot].MixerNumber = c.mixer;
        g_slot[slot].SoloBus = c.solo;
        char out[48];
        qv::OriginalHostPanel().ChannelLabel(out, sizeof out);
        EXPECT_STREQ(out, c.display) << c.identity;
        qv::ChannelText(slot, qv::ChannelStyle::kSelector, out, sizeof out);
        EXPECT_STREQ(out, c.selector) << c.identity;
    }
    // Identity 5 is what Create gave the slot for channel 4. It goes back in place together with a
    // host that has no live mix, before the TestHost is torn down.
    g_slot[slot].ChannelIdentity = 5;
    h.Set(qv::kRecLiveMixHost, 0);
}

TEST(PanelPaint, FaceLabelTextsAndLitButtons) {
    TestHost h;
    int32_t slot = h.Create(4);
    // Both values are set before the panel opens, so the lit pictures must come from the first
    // paint and not from a later redraw of a single button.
    g_slot[slot].LiveParams.v[qv::GateOn] = 1;
    g_slot[slot].LiveParams.v[qv::Bypass] = 1;
    ShowPanel(h, slot, 4);
    ASSERT_TRUE(qv::PanelIsOpen());
    // Gate On and ByPass lit, clipped to their picture rectangles; the others show the face.
    const L::ButtonPlace& gate = L::kButtons[L::kGateOnButton];
    const L::ButtonPlace& bypass = L::kButtons[L::kBypassButton];
    EXPECT_TRUE(PanelShowsPicture(gate.resource, gate.picture));
    EXPECT_TRUE(PanelShowsPicture(bypass.resource, bypass.picture));
    // Boxes include their right and bottom edges, so this strip starts one column past the picture
    // rectangle and ends at the bitmap's last column. A copy using the bitmap's full width would
    // light these columns.
    EXPECT_TRUE(PanelShowsFace(L::Box{gate.picture.right + 1, gate.picture.top,
                                      gate.picture.left + gate.pictureWidth - 1, gate.picture.bottom}))
        << "the part of the picture past its rectangle is not copied";
    // The parameters behind these three buttons were not switched on, so their places must match
    // the face pixel for pixel.
    for (int32_t b : {L::kRvrsButton, L::kCompOnButton, L::kKeyListenButton})
        EXPECT_TRUE(PanelShowsFace(L::kButtons[b].picture)) << b;
    // The channel label in pale yellow on the black display; dark text in every box.
    int yellow = 0;
    // Counting pixels by colour keeps the check independent of the exact glyph shapes. A colour is
    // 0x00BBGGRR, so the low byte is red: strong red and green with little blue counts as yellow.
    for (int32_t y = L::kChannelDisplay.top; y <= L::kChannelDisplay.bottom; ++y)
        for (int32_t x = L::kChannelDisplay.left; x <= L::kChannelDisplay.right; ++x) {
            pl::Color c = PanelPixel(x, y);
            yellow += (c & 0xFF) > 150 && ((c >> 8) & 0xFF) > 150 && ((c >> 16) & 0xFF) < 60;
        }
    EXPECT_GT(yellow, 10);
    // Each box is counted on its own, so one box left without text fails even when its neighbours
    // are full. Blue is not looked at; dark red and green are enough.
    for (int32_t b = 0; b < L::kBoxCount; ++b) {
        const L::Box& t = L::kBoxes[b].text;
        int dark = 0;
        for (int32_t y = t.top; y <= t.bottom; ++y)
            for (int32_t x = t.left; x <= t.right; ++x) {
                pl::Color c = PanelPixel(x, y);
                dark += (c & 0xFF) < 60 && ((c >> 8) & 0xFF) < 60;
            }
        EXPECT_GT(dark, 8) << "box " << b;
    }
}

TEST(PanelPaint, SingleControlsRedrawFromTheFace) {
    TestHost h;
    int32_t slot = h.Create(4);
    ShowPanel(h, slot, 4);
    const L::ButtonPlace& comp = L::kButtons[L::kCompOnButton];
    // Drawing the off state must copy the face back over the button, since the lit picture from
    // the call before is still in the window. The second check would fail if switching off merely
    // skipped the drawing.
    qv::DrawParamButton(qv::CompOn, 1);
    EXPECT_TRUE(PanelShowsPicture(comp.resource, comp.picture));
    qv::DrawParamButton(qv::CompOn, 0);
    EXPECT_TRUE(PanelShowsFace(comp.picture));
    qv::DrawKeyListenButton(1);
    EXPECT_TRUE(PanelShowsPicture("KeyLstn_Btn_Latch_Bit", L::kButtons[L::kKeyListenButton].picture));
    // A box redraw restores its rectangle first: the old text leaves no trace.
    const L::Box& t = L::kBoxes[L::kOutLevelBox].text;
    g_slot[slot].LiveParams.v[qv::OutLevel] = 0;  // "-inf"
    qv::RedrawParamControl(qv::OutLevel);
    // Keeps the middle row of the box while it shows the first text. The box then shows another
    // value and returns to the first, and the row must be identical. Pixels left behind by the
    // text in between would show up as a difference at their column.
    std::vector<pl::Color> once;
    for (int32_t x = t.left; x <= t.right; ++x) once.push_back(PanelPixel(x, (t.top + t.bottom) / 2));
    g_slot[slot].LiveParams.v[qv::OutLevel] = 400;
    qv::RedrawParamControl(qv::OutLevel);
    g_slot[slot].LiveParams.v[qv::OutLevel] = 0;
    qv::RedrawParamControl(qv::OutLevel);
    for (int32_t x = t.left; x <= t.right; ++x) EXPECT_EQ(PanelPixel(x, (t.top + t.bottom) / 2), once[x - t.left]) << x;
}

TEST(PanelMeter, LedsFollowTheWidth) {
    TestHost h;
    int32_t slot = h.Create(4);
    ShowPanel(h, slot, 4);
    // The box includes its edges and starts at panel column 431, as picture column 24 lands on
    // column 455 further down. An LED takes 8 columns, so a width of 40 covers 431 to 470, which
    // is why the box below ends at left + 39.
    const L::Box& m = L::kMeter;
    qv::DrawMeterWidth(0, 40);  // 5 LEDs
    EXPECT_TRUE(PanelShowsPicture("Meter_On_Bit", L::Box{m.left, m.top, m.left + 39, m.bottom - 1}));
    EXPECT_TRUE(PanelShowsFace(L::Box{m.left, m.bottom, m.right, m.bottom})) << "the bottom row is never copied";
    EXPECT_TRUE(PanelShowsFace(L::Box{m.left + 40, m.top, m.right, m.bottom}));
    // DrawMeterWidth takes the old width and the new one. Three LEDs need 24 columns, 431 to 454,
    // which stay lit. The face goes back from 455 up to 471, one column past the old lit end at
    // 470.
    qv::DrawMeterWidth(40, 24);  // to 3 LEDs: the face over columns 455 to 471
    EXPECT_TRUE(PanelShowsFace(L::Box{455, m.top, 471, m.bottom}));
    EXPECT_TRUE(PanelShowsPicture("Meter_On_Bit", L::Box{m.left, m.top, 454, m.bottom - 1}));
    // When the meter grows, the added part must line up with the picture. The check therefore
    // starts reading the picture at column 24, the same distance from the left as panel column
    // 455.
    qv::DrawMeterWidth(24, 40);  // back: picture columns 24 to 39
    EXPECT_TRUE(PanelShowsPicture("Meter_On_Bit", L::Box{455, m.top, 470, m.bottom - 1}, 24, 0));
    // 11 LEDs of 8 columns make 88, one more than the picture has. The check beside and around the
    // right end then shows that nothing spilled past the meter, including two rows above and below
    // it.
    qv::DrawMeterWidth(40, 88);  // all 11: clipped to the picture's 87 columns
    EXPECT_TRUE(PanelShowsPicture("Meter_On_Bit", L::Box{m.left, m.top, m.right, m.bottom - 1}));
    EXPECT_TRUE(PanelShowsFace(L::Box{m.right + 1, m.top - 2, m.right + 3, m.bottom + 2}));
    // ClearMeterDisplay repaints the whole meter, whichever assignment is shown.
    int32_t other = h.Create(5);
    // A nonzero width is planted in the shown slot so that its reset can be seen.
    // ClearMeterDisplay is then called with the other slot, and still the shown slot's meter is
    // wiped and its LastDrawnWidth goes to 0.
    g_slot[slot].LastDrawnWidth = 88;
    qv::ClearMeterDisplay(other);
    EXPECT_TRUE(PanelShowsFace(m));
    EXPECT_EQ(g_slot[slot].LastDrawnWidth, 0);
}

TEST(PanelClose, CloseBarClickClosesAndReports) {
    TestHost h;
    // These two record words are set before the panel opens, so that closing it has something to
    // report: the LinkPanel command checked at the end.
    h.Set(qv::kRecLiveMixHost, 1);
    h.Set(qv::kRecLinkMode, 2);
    int32_t slot = h.Create(4);
    ShowPanel(h, slot, 4);
    // The handle is kept because PanelWindow no longer names this window after the close, and
    // IsWindow has to be asked about the old one.
    pl::Wnd w = qv::PanelWindow();
    ASSERT_NE(w, 0u);
    // Drops what opening the panel reported, so that the first recorded call below belongs to the
    // close.
    h.ClearCalls();
    pl::hooks::InjectMouse(w, pl::kWmLButtonDown, 300, 190);  // the face: nothing happens here yet
    PumpFor(20);
    EXPECT_TRUE(qv::PanelIsOpen());
    // The right and bottom edges are themselves part of the close button, so the press on this
    // corner pixel tests the limit of the hit area.
    pl::hooks::InjectMouse(w, pl::kWmLButtonDown, L::kCloseButton.right, L::kCloseButton.bottom);
    PumpFor(20);
    EXPECT_FALSE(qv::PanelIsOpen());
    EXPECT_FALSE(pl::IsWindow(w));
    // The whole list is compared before its first call is read, so a missing report stops the test
    // here instead of indexing an empty list.
    ASSERT_EQ(h.Codes(), std::vector<uint32_t>{qv::kCmdLinkPanel});
    EXPECT_EQ(h.calls[0].Word(qv::LinkPanelBlock::kShown), 0) << "no longer shown";
}

TEST(PanelClose, ClosingOrSwitchingEndsTheDragAndTheOfflineArming) {
    TestHost h;
    int32_t a = h.Create(4), b = h.Create(5);
    ShowPanel(h, a, 4);
    struct Step {
        const char* what;
        void (*act)(TestHost&, int32_t, int32_t);
        bool ends;
    };
    // The steps build on one another and must stay in this order: the first finds slot a shown and
    // keeps it, the second moves from a to b, and the third closes the panel showing b.
    const Step steps[] = {
        {"reopen on the same slot", [](TestHost& h, int32_t a, int32_t) { ShowPanel(h, a, 4); }, false},
        {"switch to another slot", [](TestHost& h, int32_t, int32_t b) { ShowPanel(h, b, 5); }, true},
        {"close", [](TestHost&, int32_t, int32_t) { qv::ClosePanel(); }, true},
    };
    for (const Step& s : steps) {
        // The drag, the open edit and both offline modes are planted directly, without mouse or
        // menu, and again before each step, because an ending step clears them. A step that ends
        // the drag must also report the edit once through ParamsEdited.
        qv::OriginalPanel().State().drag.dragging = 1;
        qv::OriginalPanel().State().edit.EditId = 5800;
        qv::g_table.RemoveSilenceMode = 2;
        qv::g_table.FindPeaksArmed = 1;
        h.ClearCalls();
        s.act(h, a, b);
        EXPECT_EQ(qv::OriginalPanel().State().drag.dragging, s.ends ? 0 : 1) << s.what;
        EXPECT_EQ(qv::g_table.RemoveSilenceMode, s.ends ? 0 : 2) << s.what;
        EXPECT_EQ(qv::g_table.FindPeaksArmed, s.ends ? 0 : 1) << s.what;
        EXPECT_EQ(Count(h, qv::kCmdParamsEdited), s.ends ? 1 : 0) << s.what << ": ParamsEdited";
    }
    // The panel's state lives outside the TestHost, and a failed EXPECT does not stop the test.
    // Clearing the flag here keeps a drag from carrying over into later tests.
    qv::OriginalPanel().State().drag.dragging = 0;
}

TEST(PanelLifecycle, ShutdownUnregistersBothClasses) {
    // Both counts are taken before a TestHost exists. Inside the loop the host's own two classes
    // are still registered after Shutdown, hence before + 2; they go when the host leaves its
    // scope.
    int32_t before = pl::hooks::RegisteredClasses();
    int32_t objects = pl::hooks::LiveDrawingObjects();
    // The second round shows that the panel can register its classes and open again after a full
    // shutdown in the same process.
    for (int round = 0; round < 2; ++round) {
        TestHost h;
        int32_t slot = h.Create(4);
        ShowPanel(h, slot, 4);
        ASSERT_TRUE(qv::PanelIsOpen()) << "round " << round;
        h.Shutdown();
        EXPECT_FALSE(qv::PanelIsOpen());
        EXPECT_EQ(pl::hooks::RegisteredClasses(), before + 2) << "only the test host's classes stay";
    }
    EXPECT_EQ(pl::hooks::RegisteredClasses(), before);
    EXPECT_EQ(pl::hooks::LiveDrawingObjects(), objects) << "bitmaps, brushes and pens go with the shutdown";
}

TEST(PanelBadInput, NonsenseHandlesNeverCrash) {
    {
        TestHost h;  // a font handle that names nothing: texts in the default font
        // The bad handle is put both in the host's record and in g_host, so the panel meets it in
        // either place.
        h.Set(qv::kRecTextFont, 0x7777);
        qv::g_host.textFont = 0x7777;
        int32_t slot = h.Create(4);
        ShowPanel(h, slot, 4);
        ASSERT_TRUE(qv::PanelIsOpen());
        qv::RepaintPanel();
        qv::ShowPanelNotice("x", -1);
        EXPECT_NE(qv::NoticeWindow(), 0u);
    }
    {
        TestHost h(Screen(1280, 768));  // an anchor that is no window: the panel opens centred
        int32_t slot = h.Create(4);
        ShowPanel(h, slot, 4, 0x123456);
        int32_t x, y, w, ht;
        ASSERT_TRUE(qv::PanelWindowRect(&x, &y, &w, &ht));
        EXPECT_EQ(x, 372);
        EXPECT_EQ(y, 80);
    }
    {
        TestHost h;  // a host window that is no window: the panel cannot be made and stays closed
        // With this handle no panel window can be created, yet the slot exists and can be asked
        // for.
        qv::g_host.hostWindow = 0x00ABCDEF;
        int32_t slot = h.Create(4);
        ShowPanel(h, slot, 4);
        EXPECT_FALSE(qv::PanelIsOpen());
        // Every one of these calls must return without a panel to work on. ShowAbout matters most:
        // it runs a message loop on this thread, and nobody here would close its window, so the
        // test ends only if it returns at once.
        qv::RepaintPanel();
        qv::DrawMeterWidth(0, 88);
        qv::RedrawParamControl(qv::GateOn);
        qv::ShowAbout();
        qv::ClosePanel();
        // The real window goes back before the TestHost is torn down.
        qv::g_host.hostWindow = h.window;
    }
}

TEST(PanelThreads, ClosingWhileTheMeterDraws) {
    TestHost h;
    int32_t slot = h.Create(4);
    // Counted after the slot is created but before the first panel, so the host's own windows are
    // part of the baseline.
    int32_t windows = pl::hooks::LiveWindows();
    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    // This thread draws without pause, from dark to full and back, while the main thread opens and
    // closes the panel 40 times. Its calls therefore fall before, during and after the life of a
    // window, and each must cope with the panel being gone.
    std::thread meter([&] {
        while (!stop.load()) {
            qv::DrawMeterWidth(0, 88);
            qv::DrawMeterWidth(88, 0);
            qv::RepaintMeterFace();
            draws.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        ShowPanel(h, slot, 4);
        ASSERT_TRUE(qv::PanelIsOpen());
        PumpFor(1);
        qv::ClosePanel();
    }
    // The flag must be set before the join, since the drawing loop has no other way to end.
    stop = true;
    meter.join();
    EXPECT_GT(draws.load(), 0);
    EXPECT_EQ(pl::hooks::LiveWindows(), windows);
}

TEST(PanelResources, PicturesMatchTheLayout) {
    struct Pic {
        const char* name;
        int32_t w, h;
    };
    // The face has the size the panel window is opened with. The meter's 87 columns are 11 LEDs at
    // a pitch of 8 without the gap after the last: 11 * 8 - 1.
    const Pic pics[] = {
        {"Quorvanel_Bit", 535, 211},    {"Gate_Btn_Latch_Bit", 55, 32},   {"Gate_Rvs_Btn_Latch_Bit", 28, 24},
        {"Comp_Btn_Latch_Bit", 55, 32}, {"Bypass_Btn_Latch_Bit", 54, 32}, {"KeyLstn_Btn_Latch_Bit", 29, 24},
        {"Meter_On_Bit", 87, 7}};
    for (const Pic& p : pics) {
        pl::Bitmap b = pl::LoadBitmap(p.name);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(pl::GetBitmapSize(b, &w, &h)) << p.name;
        EXPECT_EQ(w, p.w) << p.name;
        EXPECT_EQ(h, p.h) << p.name;
        pl::DeleteObject(b);
    }
    // The channel display is black; the lit LEDs are red on their 8-pixel pitch with dark gaps.
    for (int32_t y = L::kChannelDisplay.top; y <= L::kChannelDisplay.bottom; ++y)
        for (int32_t x = L::kChannelDisplay.left; x <= L::kChannelDisplay.right; ++x)
            ASSERT_EQ(PicturePixel("Quorvanel_Bit", x, y), pl::Rgb(0, 0, 0)) << x << "," << y;
    for (int32_t led = 0; led < 11; ++led) {
        pl::Color on = PicturePixel("Meter_On_Bit", led * 8 + 3, 2);
        EXPECT_GT(on & 0xFF, 200u) << led;
        EXPECT_LT((on >> 8) & 0xFF, 90u) << led;
        // The gap after an LED is sampled at its eighth column. For the last LED that would be 10
        // * 8 + 7 = 87, past the picture's final column 86, so it has no gap to check.
        if (led < 10) {
            EXPECT_LT(PicturePixel("Meter_On_Bit", led * 8 + 7, 2) & 0xFF, 40u) << led;
        }
    }
    // The drag cursor and its hot spot.
    pl::Cursor c = pl::LoadCursor("PlusMinusCursor");
    ASSERT_NE(c, 0u);
    // CursorName reports the cursor in use, so the loaded one is made current first. The former
    // cursor goes back at the end, or the arrow if there was none.
    pl::Cursor old = pl::SetCursor(c);
    int32_t hx, hy;
    EXPECT_STREQ(pl::hooks::CursorName(&hx, &hy), "PlusMinusCursor");
    EXPECT_EQ(hx, 15);
    EXPECT_EQ(hy, 15);
    pl::SetCursor(old ? old : pl::ArrowCursor());
}

// One picture of the whole panel, for people to look at: lit buttons and a lit meter.
TEST(PanelSnapshot, WritesThePanelAsPng) {
    TestHost h;
    int32_t slot = h.Create(4);
    qv::Slot& s = g_slot[slot];
    // The switches are set before the panel opens and so appear in its first paint. The meter is
    // drawn afterwards, 48 columns or 6 LEDs.
    s.LiveParams.v[qv::GateOn] = 1;
    s.LiveParams.v[qv::CompOn] = 1;
    s.LiveParams.v[qv::PkLimitOn] = 1;
    s.LiveParams.v[qv::KeyEqHiOn] = 1;
    s.LiveParams.v[qv::CompRatio] = 5;
    s.KeyListen = 1;
    ShowPanel(h, slot, 4);
    qv::DrawMeterWidth(0, 48);
    // The picture is written beside the test program, found through its /proc link on Linux, so
    // the working directory does not matter. Its pixels are not compared; the size check just
    // rules out an empty or nearly empty file.
    std::filesystem::path out = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "panel_snapshot.png";
    ASSERT_TRUE(pl::hooks::SnapshotPng(qv::PanelWindow(), out.c_str()));
    EXPECT_GT(std::filesystem::file_size(out), 10000u);
}
