// What the panel's own files share: the window, its kept context, the
// pictures and drawing objects made at FxInit, and the edit and drag state
// that the editing code fills.
#pragma once
#include <cstdint>

#include "panel/layout.h"
#include "panel/panel_host.h"
#include "platform/platform.h"
#include "state/shared_word.h"

namespace qv {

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

// What the panel shows and the host around it (set at PanelInitResources).
extern PanelHost* g_panelHost;
inline PanelHost& Host() { return *g_panelHost; }

// The panel window (0 while closed, g_panelWindow in panel/panel.h) is
// read by the meter and drag threads; the kept context belongs to the panel
// thread.
extern pl::Dc g_panelDc;

constexpr const char* kPanelClass = "FX_QUORVANEL";
constexpr const char* kMessageClass = "FX_QUORVANEL_MSG";
constexpr pl::Color kChannelLabelColour = pl::Rgb(230, 230, 0);
constexpr pl::Color kListBackground = pl::Rgb(255, 255, 210);

// The edit in progress on the panel (filled by a box click) and the drag
// state. The drag thread reads and writes them too (DragStep, ApplyEdit, the
// level lines), so their words are shared words; the rectangle is the panel
// thread's alone. A drag starts with `dragging` stored last, with release,
// and the drag thread loads it with acquire: a tick that finds the drag
// running also finds its anchor and the edit's words of that drag.
struct EditState {
    SharedInt EditId;  // 0 when no edit is in progress
    SharedInt lowest, highest, defaultValue, value;
    layout::Box rect;  // the box's text rectangle
};
struct DragState {
    SharedInt dragging;
    SharedInt anchorY;  // the middle of the dragged box, where the lever rests
};
extern EditState g_edit;
extern DragState g_drag;

// Copies the face bitmap back over a rectangle of the panel (layout counting).
void RestoreFace(pl::Dc dc, const layout::Box& b);
// The end of a drag as a button-up makes it (nothing when none runs), then
// the level lines go.
void EndDragging();

// Editing (editing.cpp): the button messages of the panel, with the mouse
// position their message carries, and the one road of every box change.
void PanelLeftButton(pl::Wnd panel, int32_t x, int32_t y);
void PanelRightButton(int32_t x, int32_t y);
void ApplyEdit();

// The assignment selector (selector.cpp).
void OpenSelector();
void SelectorSelectionChanged();
bool IsSelectorList(pl::Wnd w);

// The options menu and its commands (options.cpp), with the preset list.
void ShowOptionsMenu();
void OptionsCommand(uint32_t command);
void PresetChosen();
bool IsPresetWindow(pl::Wnd w);
bool IsPresetList(pl::Wnd w);
void ClosePresetList();

// The peak list window (peak_list.cpp).
void PeakSelectionChanged();
bool IsPeakWindow(pl::Wnd w);
bool IsPeakList(pl::Wnd w);

// Control numbers of the list boxes in the message windows.
constexpr uint32_t kSelectorListId = 5050;
constexpr uint32_t kPeakListId = 5150;
constexpr uint32_t kPresetListId = 5250;

// The pop-up of the message class that the selector and the preset list
// show (0 when it could not be made), and a list box over `r` of a window
// of that class in the host's font: 0 when it could not be made, and then
// the window is gone too.
pl::Wnd CreateListPopup(const char* title, int32_t x, int32_t y, int32_t width, int32_t height);
pl::Wnd AddListBox(pl::Wnd window, const pl::Rect& r, uint32_t style, uint32_t id);

// The message-window procedure (class "FX_QUORVANEL_MSG").
pl::Result MessageWindowProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp);
// Gone with the panel: the About window and the notice.
void CloseMessageWindows();

}  // namespace qv
