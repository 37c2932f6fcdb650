// Level lines in the host's waveform views. The host reports where its two
// views are and how they are scaled (GetWaveViews); the level of the edited
// box becomes a line above and below the channel's centre line, drawn with
// the white XOR pen so that drawing it again takes it away and leaves the
// host's picture as it was.
#include "host/level_lines.h"

#include <mutex>

#include "host/commands.h"
#include "host/record.h"
#include "host/table.h"
#include "platform/platform.h"

namespace qv {
namespace {

struct ViewWords {
    uint32_t window, offset, scale, lane1, lane2, top, bottom, left, right, valid;
};
constexpr ViewWords kViews[2] = {
    {kRecWaveViewAWindow, kRecWaveViewAOffset, kRecWaveViewAScale, kRecWaveViewALane1, kRecWaveViewALane2,
     kRecWaveViewATop, kRecWaveViewABottom, kRecWaveViewALeft, kRecWaveViewARight, kRecWaveViewAValid},
    {kRecWaveViewBWindow, kRecWaveViewBOffset, kRecWaveViewBScale, kRecWaveViewBLane1, kRecWaveViewBLane2,
     kRecWaveViewBTop, kRecWaveViewBBottom, kRecWaveViewBLeft, kRecWaveViewBRight, kRecWaveViewBValid},
};

// Taken once per showing; the drawn lines' y, -1 for none.
struct ViewLines {
    int32_t startX, endX, topClip, laneLimit, laneDistance;
    int32_t upper, lower;
};

int32_t g_showing = 0;
std::mutex g_linesLock;
ViewLines g_lines[2] = {{0, 0, 0, 0, 0, -1, -1}, {0, 0, 0, 0, 0, -1, -1}};

// The CoefSet level (sample units) that each level value sets.
bool LevelOf(int32_t param, const CoefSet& c, uint32_t* level) {
    switch (param) {
        case GateFloor: *level = static_cast<uint32_t>(c.gateFloorLevel); return true;
        case GateThreshold: *level = static_cast<uint32_t>(c.gateThresh); return true;
        case CompThreshold: *level = static_cast<uint32_t>(c.compThresh); return true;
        case PkLimit: *level = c.limitLevel; return true;
        case Normalize: *level = c.normalizeLevel; return true;
        default: return false;
    }
}

pl::Pen g_xorPen = 0;  // white, 1 pixel, drawn with the XOR mix

void Snapshot(int32_t v) {
    const ViewWords& w = kViews[v];
    ViewLines& l = g_lines[v];
    l.laneDistance = static_cast<int32_t>(RecGetU(w.lane2) - RecGetU(w.lane1));
    l.topClip = RecGet(w.top);
    l.laneLimit = l.laneDistance == 0 ? RecGet(w.bottom) : RecGet(w.lane1) + l.laneDistance / 2;
    l.startX = RecGet(w.left);
    l.endX = RecGet(w.right);
}

// One line across the view, and its copy in the second lane.
void Line(pl::Dc dc, const ViewLines& l, int32_t y) {
    pl::MoveToEx(dc, l.startX, y, nullptr);
    pl::LineTo(dc, l.endX, y);
    if (l.laneDistance != 0) {
        int32_t y2 = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(l.laneDistance));
        pl::MoveToEx(dc, l.startX, y2, nullptr);
        pl::LineTo(dc, l.endX, y2);
    }
}

// Runs f(dc) with the XOR pen selected into a context of the view's window;
// nothing when the window is not one.
template <typename F>
void WithXorPen(int32_t v, F f) {
    pl::Wnd w = RecGetU(kViews[v].window);
    pl::Dc dc = pl::GetDC(w);
    if (!dc) return;
    pl::Object oldPen = pl::SelectObject(dc, g_xorPen);
    int32_t oldMix = pl::SetROP2(dc, pl::kR2XorPen);
    f(dc);
    pl::SelectObject(dc, oldPen);
    pl::SetROP2(dc, oldMix);
    pl::ReleaseDC(w, dc);
}

void Erase(int32_t v) {
    WithXorPen(v, [&](pl::Dc dc) {
        ViewLines& l = g_lines[v];
        if (l.upper != -1) Line(dc, l, l.upper);
        l.upper = -1;
        if (l.lower != -1) Line(dc, l, l.lower);
        l.lower = -1;
    });
}

void Draw(int32_t v, uint32_t level, SampleFormat format) {
    const ViewWords& w = kViews[v];
    uint32_t scale = RecGetU(w.scale);
    // A view without a scale has no place for a line: it gets none.
    if (RecGet(w.valid) == 0 || scale == 0) return;
    uint32_t units = level << (24 - BitsOf(format));  // the views count in 24-bit units
    uint32_t d = units / scale;
    uint32_t c = RecGetU(w.lane1) + RecGetU(w.offset);
    int32_t upper = static_cast<int32_t>(c - d);
    int32_t lower = static_cast<int32_t>(c + d);
    WithXorPen(v, [&](pl::Dc dc) {
        ViewLines& l = g_lines[v];
        if (l.upper != -1) Line(dc, l, l.upper);
        l.upper = -1;
        if (l.lower != -1) Line(dc, l, l.lower);
        l.lower = -1;
        // Only the first lane's line is held against the clip; its copy follows.
        if (l.topClip < upper && upper < l.laneLimit) {
            Line(dc, l, upper);
            l.upper = upper;
        }
        if (l.topClip < lower && lower < l.laneLimit) {
            Line(dc, l, lower);
            l.lower = lower;
        }
    });
}

bool ViewBShowsPanelChannel(int32_t a) {
    return RecGet(kRecWaveViewBValid) != 0 &&
           static_cast<int32_t>(RecGetU(kRecWaveViewBChannel) + 1u) == g_slot[a].ChannelIdentity;
}

}  // namespace

void MakeLevelLinePen() { g_xorPen = pl::CreatePen(pl::kPsSolid, 1, pl::Rgb(255, 255, 255)); }

void DeleteLevelLinePen() {
    pl::DeleteObject(g_xorPen);
    g_xorPen = 0;
}

void DrawLevelLinesOf(int32_t param) {
    int32_t a = g_table.PanelAssignment;
    uint32_t level;
    if (!ValidSlot(a) || !LevelOf(param, g_slot[a].Coef, &level)) return;
    // The panel thread and the drag thread both come here: the lines' state
    // changes under one lock, which is never held across a host command.
    bool ask;
    {
        std::lock_guard<std::mutex> hold(g_linesLock);
        ask = g_showing == 0;
    }
    if (ask) SendHostCommand(kCmdGetWaveViews, 1);
    std::lock_guard<std::mutex> hold(g_linesLock);
    if (ask && g_showing == 0) {
        g_showing = 1;
        for (int32_t v = 0; v < 2; ++v)
            if (RecGet(kViews[v].valid) != 0) Snapshot(v);
    }
    Draw(0, level, g_slot[a].SampleFormat);
    if (ViewBShowsPanelChannel(a)) Draw(1, level, g_slot[a].SampleFormat);
}

void EraseLevelLinesOfViewB() {
    std::lock_guard<std::mutex> hold(g_linesLock);
    if (g_showing == 1) Erase(1);
}

void TakeLevelLinesAway() {
    std::lock_guard<std::mutex> hold(g_linesLock);
    if (g_showing != 1) return;
    g_showing = 0;
    Erase(0);
    Erase(1);
}

int32_t LevelLinesShowing() {
    std::lock_guard<std::mutex> hold(g_linesLock);
    return g_showing;
}

}  // namespace qv
