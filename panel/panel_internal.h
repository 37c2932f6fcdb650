// What the panel's own files share: the resources all panels use, and the
// state of one panel (PanelState) with the work its files do on it.
#pragma once
#include <cstdint>

#include "panel/layout.h"
#include "panel/panel.h"
#include "panel/panel_host.h"
#include "platform/platform.h"
#include "state/shared_word.h"

namespace qv {

// Made by the first panel, released by the last (panel.cpp); drawn from by
// every panel and, in the original host, by its meter and drag threads.
struct PanelResources {
    pl::Bitmap face;                       // "Quorvanel_Bit"
    pl::Bitmap lit[layout::kButtonCount];  // the five lit buttons, in layout order
    pl::Bitmap meterOn;                    // "Meter_On_Bit"
    int32_t faceWidth, faceHeight;
    int32_t litWidth[layout::kButtonCount], litHeight[layout::kButtonCount];
    int32_t meterWidth, meterHeight;
    pl::Brush listBrush;    // RGB(255, 255, 210)
    pl::Cursor dragCursor;  // "PlusMinusCursor"
    bool classesRegistered;
};
extern PanelResources g_res;

constexpr const char* kPanelClass = "FX_QUORVANEL";
constexpr const char* kMessageClass = "FX_QUORVANEL_MSG";
constexpr pl::Color kChannelLabelColour = pl::Rgb(230, 230, 0);
constexpr pl::Color kListBackground = pl::Rgb(255, 255, 210);

// The edit in progress on a panel (filled by a box click) and the drag
// state. The original host's drag thread reads and writes them too
// (DragStep, ApplyEdit, the level lines), so their words are shared words;
// the rectangle is the panel thread's alone. A drag starts with `dragging`
// stored last, with release, and the drag thread loads it with acquire: a
// tick that finds the drag running also finds its anchor and the edit's
// words of that drag.
struct EditState {
    SharedInt EditId;  // 0 when no edit is in progress
    SharedInt lowest, highest, defaultValue, value;
    layout::Box rect;  // the box's text rectangle
};
struct DragState {
    SharedInt dragging;
    SharedInt anchorY;  // the middle of the dragged box, where the lever rests
};

// Control numbers of the list boxes in the message windows.
constexpr uint32_t kSelectorListId = 5050;
constexpr uint32_t kPeakListId = 5150;
constexpr uint32_t kPresetListId = 5250;
// The value list's commands: the first row's, then one per value.
constexpr uint32_t kFirstListCommand = 5100;

// The timers of an event-driven panel: on the panel window the hold that
// tells a click from a drag and the drag's ticks, on the notice its time.
constexpr uint32_t kHoldTimer = 1;
constexpr uint32_t kDragTimer = 2;
constexpr uint32_t kNoticeTimer = 3;
constexpr uint32_t kHoldMs = 200;
constexpr uint32_t kDragTickMs = 80;

// The assignment selector's rows: "Auto Tracking" and up to 64 assignments.
constexpr int32_t kSelectorEntries = 64;
constexpr int32_t kSelectorRows = kSelectorEntries + 1;

// One panel: its host, its windows and everything under way on it. Every
// window it makes carries a pointer to it as its window data.
struct PanelState {
    PanelState(PanelHost& h, PanelMode m) : host(&h), mode(m) {}

    PanelHost* host;
    PanelMode mode;
    // 0 while closed; stored last, with release, by an opening (panel.h).
    SharedU32 window = 0;
    pl::Dc dc = 0;  // the panel's kept context (host font, transparent text)
    PanelRectangle rect{};
    int32_t shownId = -1;        // what the open panel last showed: an opening on another is a switch
    bool closeBarCloses = true;  // Panel::SetCloseBarCloses
    char boxText[16] = {};       // the box texts go through one buffer, as every redraw does

    EditState edit{};
    DragState drag{};
    // An event-driven panel: the press on a box's right half waiting for its
    // button-up or its hold timer (at `y` in the box); a slow drag speed's
    // tick that was let pass; the value list whose choice is still to come.
    bool pressPending = false;
    int32_t pressY = 0;
    bool slowTickPassed = false;
    bool listOpen = false;
    int32_t listBox = 0, listLowest = 0;

    pl::Wnd selector = 0, selectorList = 0;
    int32_t rowMap[kSelectorRows] = {};  // the host's id of each row, -1 for none (row 0 is "Auto Tracking")
    pl::Wnd presetWindow = 0, presetList = 0;
    bool presetSaving = false;
    pl::Wnd peakWindow = 0, peakList = 0;
    pl::Wnd aboutWindow = 0;
    pl::Dc aboutDc = 0;
    int32_t aboutOpen = 0;
    pl::Wnd noticeWindow = 0;
    char noticeText[256] = {};  // the notice's text, filled before it is shown
    char noticeDraw[256] = {};  // what the paint draws from

    PanelHost& Host() const { return *host; }
    bool Modal() const { return mode == PanelMode::kModal; }
    pl::Wnd Window() const { return window.LoadAcquire(); }
    bool IsOpen() const { return Window() != 0; }

    // panel.cpp: opening, closing, painting, the window procedure.
    void Open(int32_t shown, uint32_t nearWindow);
    void Close();
    void Paint(pl::Wnd w);
    pl::Result Proc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp);
    void FirstPlace(uint32_t anchor);
    void LeaveShown();
    void DrawValueBox(int32_t box, uint32_t dc, int32_t restore);
    void RedrawParamControl(int32_t param);
    void DrawParamButton(int32_t param, int32_t lit);
    // The end of a drag as a button-up makes it (nothing when none runs),
    // then the level lines go.
    void EndDragging();

    // editing.cpp: the button messages with their position, the one road of
    // every box change, and the gestures of an event-driven panel.
    void LeftButton(pl::Wnd w, int32_t x, int32_t y);
    void RightButton(int32_t x, int32_t y);
    void ApplyEdit();
    void DragStep();
    void BoxClick(int32_t box, int32_t x, int32_t y);
    void ShowValueList(int32_t box);
    void StepOrDrag(int32_t y);
    // The press's step, or its drag, on the box at `r`.
    void Step(int32_t y, const layout::Box& r);
    void StartDrag(const layout::Box& r);
    void ToggleButton(int32_t button);
    bool RightClickToggle(int32_t x, int32_t y);
    int32_t EditedParam() const;
    int32_t HighestOf(const ParamDescriptor& d) const;
    void RedrawChanged(pl::Dc dc, const ChangeList& c);
    // A value list's choice arriving as a command; false when `command` is
    // no list row's or no list is waiting for it.
    bool ListChosen(uint32_t command);
    // The hold timer: the press becomes a drag.
    void HoldElapsed();
    // The pending press ends without a step (the panel closes meanwhile).
    void CancelPress();

    // selector.cpp
    void OpenSelector();
    void SelectorSelectionChanged();
    bool SelectorIsOpen() const;
    void CloseSelector();

    // options.cpp: the options menu and its commands, with the preset list.
    void ShowOptionsMenu();
    void OptionsCommand(uint32_t command);
    void ShowPresetList(bool saving);
    void PresetChosen();
    void ClosePresetList();
    void SavePreset(int32_t place);
    void LoadPreset(int32_t place);
    bool PresetPath(int32_t place, char* out, size_t cap) const;
    bool ReadPreset(int32_t place, uint8_t* chunk) const;

    // peak_list.cpp
    void ShowPeakList();
    void PeakSelectionChanged();
    void ClosePeakList();

    // message_windows.cpp: the pop-ups of the message class, About and the notice.
    pl::Wnd CreateListPopup(const char* title, int32_t x, int32_t y, int32_t width, int32_t height);
    pl::Wnd AddListBox(pl::Wnd window, const pl::Rect& r, uint32_t style, uint32_t id);
    pl::Result MessageProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp);
    void ShowAbout();
    void CloseAbout();
    void ShowNotice(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ms,
                    uint32_t awaited);
    void ShowPanelNotice(const char* text, int32_t ms);
    void CloseNotice();
    void PaintAbout(pl::Wnd w, pl::Dc dc);
    void PaintNotice(pl::Wnd w, pl::Dc dc);
    // Gone with the panel: the About window and the notice.
    void CloseMessageWindows();

    // meter.cpp
    void RepaintMeterFace();
    void DrawMeterWidth(int32_t from, int32_t to);
};

// Copies the face bitmap back over a rectangle of a panel (layout counting).
void RestoreFace(pl::Dc dc, const layout::Box& b);

// A press that closes the About window: a key, a mouse button, the frame.
bool IsPress(uint32_t msg);

// The window procedures of the two classes; each finds its panel from the
// window's data.
pl::Result PanelWindowProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp);
pl::Result MessageWindowProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp);
// The panel a window of ours belongs to; null for none.
PanelState* PanelOf(pl::Wnd w);

}  // namespace qv
