// The Windows test host: loads the real DLL as the multitrack host does and
// runs one session with it, checking as it goes; the first thing that is
// wrong ends the run with one line that says what.
//
//   winhost --dll DLL --preset CHUNK [--out DIR]
//       the session: two assignments, the panel edited with the mouse, a
//       real-time pass, Find Peaks, the state reloaded in a fresh process,
//       shutdown and unload. Writes into DIR: panel-*.bmp (captures of the
//       panel), slot-a.qvc and slot-b.qvc (the assignments' settings at the
//       pass), pass-a16.raw and pass-b24.raw (every byte the plug-in left in
//       the pass's buffers, in order), state.bin.
//   winhost --dll DLL --reload STATE --out FILE
//       a fresh process: loads the saved state, saves it again into FILE.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "desktop.h"
#include "host/record.h"
#include "host_window.h"
#include "panel/layout.h"
#include "panel_look.h"
#include "plugin.h"
#include "scenario_audio.h"
#include "state/param_set.h"

namespace winhost {
namespace {

namespace L = qv::layout;

// --- failing ---

const char* g_step = "start";
const DWORD g_start = GetTickCount();

[[noreturn]] void Fail(const char* fmt, ...) {
    char why[600];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why, sizeof why, fmt, ap);
    va_end(ap);
    std::printf("winhost: FAILED in step \"%s\": %s\n", g_step, why);
    std::fflush(stdout);
    // No unloading, no destructors: the plug-in's threads may be anywhere.
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) Sleep(1000);
}

void Step(const char* name) {
    g_step = name;
    std::printf("== %s (at %lu ms)\n", name, static_cast<unsigned long>(GetTickCount() - g_start));
    std::fflush(stdout);
}

DWORD WINAPI Watchdog(void* seconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(seconds)) * 1000);
    Fail("no progress for %u seconds", static_cast<unsigned>(reinterpret_cast<uintptr_t>(seconds)));
}

// --- files ---

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail("cannot open \"%s\"", path.c_str());
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) Fail("cannot write \"%s\"", path.c_str());
}

// --- settings inside a single-assignment chunk (168 bytes) ---

constexpr uint32_t kSingleChunkBytes = 168;
constexpr uint32_t kChunkOffset[qv::kParamCount] = {
    32, 36, 40, 44, 48, 120, 96, 52, 56, 60, 64, 100, 72, 76, 112, 116, 80, 84, 104, 88, 108, 92,
};
constexpr uint32_t kChunkKeySource = 68;

struct Settings {
    int32_t v[qv::kParamCount];
    int32_t keySource;
};

Settings SettingsOf(const std::vector<uint8_t>& chunk) {
    if (chunk.size() != kSingleChunkBytes) Fail("a single-assignment chunk of %zu bytes", chunk.size());
    Settings s;
    for (int32_t i = 0; i < qv::kParamCount; ++i) std::memcpy(&s.v[i], chunk.data() + kChunkOffset[i], 4);
    std::memcpy(&s.keySource, chunk.data() + kChunkKeySource, 4);
    return s;
}

const char* const kParamNames[qv::kParamCount] = {
    "Bypass",    "GateAttack", "GateRelease", "GateFloor", "GateThreshold", "GateReverse",
    "GateOn",    "CompAttack", "CompRelease", "CompRatio", "CompThreshold", "CompOn",
    "KeyEqHi",   "KeyEqLo",    "KeyEqHiOn",   "KeyEqLoOn", "KeySend",       "OutLevel",
    "PkLimitOn", "PkLimit",    "NormalizeOn", "Normalize",
};

PanelLook LookOf(const Settings& s) {
    PanelLook look;
    look.lit[L::kGateOnButton] = s.v[qv::GateOn] != 0;
    look.lit[L::kRvrsButton] = s.v[qv::GateReverse] != 0;
    look.lit[L::kCompOnButton] = s.v[qv::CompOn] != 0;
    look.lit[L::kBypassButton] = s.v[qv::Bypass] != 0;
    return look;
}

// --- the session ---

class Session {
public:
    Session(const std::string& dll, const std::string& out) : dllPath_(dll), out_(out) {}

    void LoadAndInit();
    void RunScenario(const std::string& presetPath);
    void RunReload(const std::string& statePath);

private:
    // Handler codes with their record words.
    int32_t Create(int32_t channel, int32_t format);
    int32_t LoadChunk(int32_t slot, const std::vector<uint8_t>& chunk);
    std::vector<uint8_t> SaveChunk(int32_t slot);
    void ShowPanel(int32_t slot, int32_t channel);
    int32_t Start(int32_t slot, int32_t format, int32_t transport, void** keyBuffer);
    void Stop(int32_t slot);
    // One buffer through FxProcessBuffer; returns the bytes left. The
    // buffer has room for the limiter's frames and a guard behind it.
    uint32_t ProcessBuffer(int32_t slot, int32_t format, std::vector<uint8_t>* buf, uint32_t bytes, uint32_t position);

    void ExpectCalls(std::initializer_list<uint32_t> codes);
    HWND Panel();
    Image CapturePanel();
    void CheckPanel(const Settings& s, int32_t meterWidth, const char* bmpName);
    void CheckViewsClean();
    void ClickBoxRight(int32_t box, bool upper);
    void ChooseFromMenu(UINT id, int32_t x, int32_t y);
    void Pass();
    void FindPeaks();
    void ShutdownAndUnload();
    std::string File(const char* name) const { return out_ + "\\" + name; }

    std::string dllPath_, out_;
    Plugin plugin_;
    Record rec_;
    HostWindow host_;
    PanelPictures pics_;
    std::set<DWORD> workers_;
    int32_t slotA_ = -1, slotB_ = -1;
    int32_t keyA_ = -1, keyB_ = -1;
    void* keyBuffer_ = nullptr;
    Settings preset_{}, a_{}, b_{};
    std::vector<uint8_t> passA_, passB_;
};

void Session::LoadAndInit() {
    Step("load the DLL");
    const std::set<DWORD> before = ProcessThreads();
    std::string why;
    if (!plugin_.Load(dllPath_, &why)) Fail("%s", why.c_str());
    if (!pics_.Load(plugin_.Module(), &why)) Fail("%s", why.c_str());

    Step("FxInit");
    if (!host_.Create(&plugin_, &rec_)) Fail("the host's windows or font could not be made");
    rec_.Set(qv::kRecHostWindow, static_cast<int32_t>(reinterpret_cast<uintptr_t>(host_.Handle())));
    rec_.Set(qv::kRecTextFont, static_cast<int32_t>(reinterpret_cast<uintptr_t>(host_.Font())));
    rec_.Set(qv::kRecSampleRate, static_cast<int32_t>(kSampleRate));
    rec_.Set(qv::kRecBufferCapacity, static_cast<int32_t>(kBufferCapacity));
    rec_.Set(qv::kRecEffectId, 77);
    rec_.Set(qv::kRecLastInputChannel, kLastInputChannel);
    rec_.Set(qv::kRecLastReturnChannel, kLastReturnChannel);
    {
        // The host font as this system measures it (the headless layer measures its own).
        HDC dc = GetDC(host_.Handle());
        HGDIOBJ old = SelectObject(dc, host_.Font());
        TEXTMETRICA tm;
        SIZE value, off;
        GetTextMetricsA(dc, &tm);
        GetTextExtentPoint32A(dc, "-20.00", 6, &value);
        GetTextExtentPoint32A(dc, "Off", 3, &off);
        SelectObject(dc, old);
        ReleaseDC(host_.Handle(), dc);
        std::printf(
            "host font: height %ld, ascent %ld, descent %ld, average width %ld; \"-20.00\" %ld x %ld, \"Off\" %ld x "
            "%ld\n",
            tm.tmHeight, tm.tmAscent, tm.tmDescent, tm.tmAveCharWidth, value.cx, value.cy, off.cx, off.cy);
    }
    plugin_.Init(rec_.Bytes());
    const char* name = reinterpret_cast<const char*>(rec_.Bytes() + qv::kRecDisplayName);
    if (std::strcmp(name, "Parlin Quorvanel") != 0) Fail("DisplayName reads \"%.48s\"", name);
    for (DWORD id : ProcessThreads())
        if (!before.count(id)) workers_.insert(id);
    std::printf("threads the plug-in started: %zu\n", workers_.size());
    if (workers_.size() != 2) Fail("FxInit started %zu threads, not the two workers", workers_.size());
    ExpectCalls({});
}

// --- handler codes ---

int32_t Session::Create(int32_t channel, int32_t format) {
    rec_.Set(qv::kRecNewAssignment, -7);
    rec_.Set(qv::kRecArgA, format);
    rec_.Set(qv::kRecArgB, channel);
    plugin_.Handle(qv::kHandlerCreateAssignment);
    return rec_.Get(qv::kRecNewAssignment);
}

int32_t Session::LoadChunk(int32_t slot, const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t> buf(chunk);
    buf.resize(9276, 0);
    rec_.Set(qv::kRecArgA, slot);
    rec_.Set(qv::kRecArgData, static_cast<int32_t>(plugin_.Word(buf.data())));
    rec_.Set(qv::kRecArgC, -7);
    plugin_.Handle(qv::kHandlerLoadState);
    return rec_.Get(qv::kRecArgC);
}

std::vector<uint8_t> Session::SaveChunk(int32_t slot) {
    std::vector<uint8_t> buf(9276 + 64, 0xEE);
    rec_.Set(qv::kRecArgA, slot);
    rec_.Set(qv::kRecArgData, static_cast<int32_t>(plugin_.Word(buf.data())));
    rec_.Set(qv::kRecArgB, -7);
    plugin_.Handle(qv::kHandlerSaveState);
    const int32_t n = rec_.Get(qv::kRecArgB);
    if (n < 0 || n > 9276) Fail("SaveState answered a length of %d", n);
    for (size_t i = 9276; i < buf.size(); ++i)
        if (buf[i] != 0xEE) Fail("SaveState wrote past the 9276 bytes of its buffer");
    buf.resize(static_cast<size_t>(n));
    return buf;
}

void Session::ShowPanel(int32_t slot, int32_t channel) {
    rec_.Set(qv::kRecArgA, slot);
    rec_.Set(qv::kRecArgB, channel);
    rec_.Set(qv::kRecArgC, static_cast<int32_t>(reinterpret_cast<uintptr_t>(host_.Handle())));
    plugin_.Handle(qv::kHandlerShowPanel);
}

// The host clears KeyFeedWanted before each start: the plug-in only ever sets it.
int32_t Session::Start(int32_t slot, int32_t format, int32_t transport, void** keyBuffer) {
    rec_.Set(qv::kRecKeyFeedWanted, 0);
    rec_.Set(qv::kRecArgA, slot);
    rec_.Set(qv::kRecArgB, format);
    rec_.Set(qv::kRecTransportState, transport);
    plugin_.Handle(qv::kHandlerStartPass);
    if (rec_.Get(qv::kRecKeyFeedWanted) != 1) return -1;
    *keyBuffer = plugin_.Address(rec_.GetU(qv::kRecArgData));
    if (!*keyBuffer) Fail("KeyFeedWanted is 1 but ArgData names no address");
    return rec_.Get(qv::kRecArgD);
}

void Session::Stop(int32_t slot) {
    rec_.Set(qv::kRecArgA, slot);
    plugin_.Handle(qv::kHandlerStopPass);
}

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

uint32_t Session::ProcessBuffer(int32_t slot, int32_t format, std::vector<uint8_t>* buf, uint32_t bytes,
                                uint32_t position) {
    const uint32_t frameBytes = format == 4 ? 8 : 4;
    const size_t room = bytes + kHeldFrames * frameBytes;
    std::fill(buf->begin() + static_cast<std::ptrdiff_t>(room),
              buf->begin() + static_cast<std::ptrdiff_t>(room + kGuardBytes), kGuard);
    rec_.Set(qv::kRecBufferBytes, static_cast<int32_t>(bytes));
    rec_.Set(qv::kRecProcessSwitch, 2);
    rec_.Set(qv::kRecSampleFormat, format);
    rec_.Set(qv::kRecBufferPosition, static_cast<int32_t>(position));
    plugin_.Process(slot, buf->data());
    const uint32_t left = rec_.GetU(qv::kRecBufferBytes);
    if (left % frameBytes != 0 || left > room)
        Fail("a buffer of %u bytes came back with %u bytes at position %u", bytes, left, position);
    for (size_t i = room; i < room + kGuardBytes; ++i)
        if ((*buf)[i] != kGuard) Fail("the plug-in wrote past the room behind a buffer of %u bytes", bytes);
    return left;
}

// --- checks ---

template <typename T>
std::string NumberList(const std::vector<T>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s + "]";
}

// Waits (a few seconds at most) until as many commands as expected have
// come, serves the queue a little longer for any that should not, compares.
void Session::ExpectCalls(std::initializer_list<uint32_t> codes) {
    std::vector<uint32_t> want(codes);
    PumpUntil([&] { return host_.calls.size() >= want.size(); }, 3000);
    Pump(50);
    if (host_.Codes() != want)
        Fail("the host received the commands %s, expected %s", NumberList(host_.Codes()).c_str(),
             NumberList(want).c_str());
}

HWND Session::Panel() {
    std::vector<HWND> panels = WindowsOfClass("FX_QUORVANEL");
    if (panels.size() != 1) Fail("%zu windows of the panel's class, expected one", panels.size());
    return panels[0];
}

Image Session::CapturePanel() {
    Image img;
    if (!CaptureClient(Panel(), &img)) Fail("the panel's pixels could not be read");
    return img;
}

void Session::CheckPanel(const Settings& s, int32_t meterWidth, const char* bmpName) {
    Image img = CapturePanel();
    if (bmpName && !WriteBmp(img, File(bmpName))) Fail("cannot write %s", bmpName);
    PanelLook look = LookOf(s);
    look.meterWidth = meterWidth;
    std::string diff = ComparePanel(img, pics_, look);
    if (!diff.empty()) Fail("the panel does not show its pictures: %s", diff.c_str());
}

uint32_t PictureRgb() {
    // kViewPicture is 0x00BBGGRR; captures are 0x00RRGGBB.
    return ((kViewPicture & 0xFF) << 16) | (kViewPicture & 0xFF00) | ((kViewPicture >> 16) & 0xFF);
}

void Session::CheckViewsClean() {
    for (const WaveView* v : {&host_.viewA, &host_.viewB}) {
        Image img;
        if (!CaptureClient(v->window, &img)) Fail("a view's pixels could not be read");
        for (int32_t y = 0; y < img.height; ++y)
            for (int32_t x = 0; x < img.width; ++x)
                if (img.At(x, y) != PictureRgb())
                    Fail("a waveform view keeps a changed pixel at (%d, %d) after the level lines ended", x, y);
    }
}

// The XOR lines in a view: full rows from `left` to `right` - 1 in the
// inverted picture colour, at lane centre -d and +d in every lane; nothing
// else changed. Returns d (found from the first lane when `d` is -1).
int32_t CheckViewLines(const WaveView& v, const Image& img, int32_t d) {
    const uint32_t picture = PictureRgb(), line = picture ^ 0xFFFFFFu;
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < img.height; ++y) {
        bool any = false, full = true;
        for (int32_t x = 0; x < img.width; ++x) {
            const uint32_t p = img.At(x, y);
            const bool inLine = x >= v.left && x < v.right;
            if (p == line && inLine)
                any = true;
            else if (p == picture && inLine)
                full = false;
            else if (p != picture)
                Fail("a waveform view has pixel 0x%06X at (%d, %d)", p, x, y);
        }
        if (any && !full) Fail("row %d of a waveform view is only partly a level line", y);
        if (any) rows.push_back(y);
    }
    if (d < 0) {
        if (rows.empty()) Fail("no level lines in a waveform view during the drag");
        d = v.lane1 - rows[0];
    }
    std::vector<int32_t> want = {v.lane1 - d, v.lane1 + d};
    if (v.lane2 != v.lane1) want = {v.lane1 - d, v.lane1 + d, v.lane2 - d, v.lane2 + d};
    std::sort(want.begin(), want.end());
    if (rows != want || d <= 0)
        Fail("level lines at rows %s, expected %s", NumberList(rows).c_str(), NumberList(want).c_str());
    return d;
}

// A click on the right half of a box, in its upper or lower half: a step.
void Session::ClickBoxRight(int32_t box, bool upper) {
    const L::Box& t = L::kBoxes[box].text;
    PostClick(Panel(), t.right - 3, upper ? t.top + 3 : t.bottom - 3);
    Pump(400);
}

// A click at (x, y) on the panel that opens a menu, answered by the item `id`.
void Session::ChooseFromMenu(UINT id, int32_t x, int32_t y) {
    HWND panel = Panel();
    ArmMenuChoice(host_.Handle(), id);
    PostMouse(panel, WM_LBUTTONDOWN, x, y);
    if (!PumpUntil([] { return !MenuChoicePending(); }, 8000)) Fail("the menu was not answered");
    Pump(300);
    const MenuSeen& m = LastMenu();
    if (!m.chosen) Fail("menu item %u could not be chosen: %s", id, m.problem.c_str());
    if (IsWindow(panel)) PostMouse(panel, WM_LBUTTONUP, x, y);
    Pump(100);
}

void Session::RunScenario(const std::string& presetPath) {
    LoadAndInit();

    Step("create two assignments");
    slotA_ = Create(kChannelA, 2);
    slotB_ = Create(kChannelB, 4);
    if (slotA_ != 0 || slotB_ != 1) Fail("the assignments went to slots %d and %d, expected 0 and 1", slotA_, slotB_);

    Step("load the preset into both");
    const std::vector<uint8_t> preset = ReadAll(presetPath);
    preset_ = SettingsOf(preset);
    // What the session needs of its preset: lit buttons to look at, a key
    // from a host channel, room for the edits below.
    const Settings& p = preset_;
    if (!p.v[qv::GateOn] || !p.v[qv::CompOn] || p.v[qv::GateReverse] || p.v[qv::Bypass] || p.keySource < 3 ||
        p.v[qv::CompThreshold] >= 320 || p.v[qv::GateThreshold] > 280 || p.v[qv::CompRatio] == 6)
        Fail(
            "the preset must have the gate and compressor on, Rvrs and ByPass off, a host channel as key, "
            "Comp Thrsh below 320, Gate Thrsh at most 280 and a ratio other than index 6");
    for (int32_t slot : {slotA_, slotB_})
        if (LoadChunk(slot, preset) != 0) Fail("slot %d refused the preset", slot);
    for (int32_t slot : {slotA_, slotB_})
        if (SaveChunk(slot) != preset) Fail("slot %d saves other bytes than the preset it loaded", slot);
    a_ = b_ = preset_;
    ExpectCalls({});

    Step("open the panel on A");
    host_.placePanel = true;
    host_.placeX = 60;
    host_.placeY = 320;
    ShowPanel(slotA_, kChannelA);
    ExpectCalls({qv::kCmdPlaceWindow});
    {
        const HostCall& c = host_.calls[0];
        RECT hr;
        GetWindowRect(host_.Handle(), &hr);
        using B = qv::PlaceWindowBlock;
        if (c.Word(B::kWidth) != L::kFaceWidth || c.Word(B::kHeight) != L::kFaceHeight || c.Word(B::kWindow) != 0)
            Fail("placement words %d x %d, window %d", c.Word(B::kWidth), c.Word(B::kHeight), c.Word(B::kWindow));
        if (c.placedX != hr.left + 40 || c.placedY != hr.top + 40)
            Fail("the panel was proposed at %d, %d, not 40 pixels inside the host window at %ld, %ld", c.placedX,
                 c.placedY, hr.left, hr.top);
    }
    HWND panel = Panel();
    RECT r;
    GetWindowRect(panel, &r);
    if (r.left != 60 || r.top != 320 || r.right - r.left != L::kFaceWidth || r.bottom - r.top != L::kFaceHeight)
        Fail("the panel is at %ld, %ld, %ld x %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (!(GetWindowLongA(panel, GWL_EXSTYLE) & WS_EX_TOPMOST) || !IsWindowVisible(panel))
        Fail("the panel is not a visible topmost window");
    if (GetWindow(panel, GW_OWNER) != host_.Handle()) Fail("the panel is not owned by the host window");
    Pump(200);
    CheckPanel(a_, 0, "panel-open.bmp");
    host_.ClearCalls();

    Step("step Comp Thrsh up with a click");
    ClickBoxRight(L::kCompThrshBox, true);
    ExpectCalls({qv::kCmdGetWaveViews});
    CheckViewsClean();
    a_.v[qv::CompThreshold] += 1;
    host_.ClearCalls();

    Step("pick a Comp Ratio from its list");
    {
        const L::Box& t = L::kBoxes[L::kCompRatioBox].text;
        ChooseFromMenu(5100 + 6, t.left + 3, t.top + 10);
        const MenuSeen& m = LastMenu();
        if (m.ids.size() != 21) Fail("the ratio list has %zu items, expected 21", m.ids.size());
        for (size_t i = 0; i < m.ids.size(); ++i) {
            const bool checked = (m.states[i] & MF_CHECKED) != 0;
            if (checked != (static_cast<int32_t>(i) == a_.v[qv::CompRatio]))
                Fail("item %zu (\"%s\") of the ratio list is %s", i, m.texts[i].c_str(),
                     checked ? "checked" : "not checked");
        }
        if (m.defaultId != 5103) Fail("the ratio list's default item is %u, expected 5103", m.defaultId);
        a_.v[qv::CompRatio] = 6;
    }
    ExpectCalls({qv::kCmdPopupOpening, qv::kCmdPopupClosed});
    host_.ClearCalls();

    Step("drag Gate Thrsh up");
    {
        const L::Box& t = L::kBoxes[L::kGateThrshBox].text;
        const int32_t anchor = t.top + (t.bottom - t.top) / 2;
        PostMouse(panel, WM_LBUTTONDOWN, t.right - 3, anchor);
        Pump(450);  // past the wait that tells a drag from a click
        RECT clip, want;
        POINT tl = ScreenPoint(panel, t.right, t.top), br = ScreenPoint(panel, t.right + 1, t.bottom + 1);
        SetRect(&want, tl.x, tl.y, br.x, br.y);
        GetClipCursor(&clip);
        if (!EqualRect(&clip, &want))
            Fail("the cursor is confined to %ld, %ld, %ld, %ld, expected the column %ld, %ld, %ld, %ld", clip.left,
                 clip.top, clip.right, clip.bottom, want.left, want.top, want.right, want.bottom);
        POINT up = ScreenPoint(panel, t.right, t.top);
        SetCursorPos(up.x, up.y);  // ten pixels above the anchor: five steps a tick
        const int32_t from = a_.v[qv::GateThreshold];
        if (!PumpUntil([&] { return SettingsOf(SaveChunk(slotA_)).v[qv::GateThreshold] >= from + 15; }, 5000))
            Fail("the drag did not move Gate Thrsh by three ticks within five seconds");
        POINT rest = ScreenPoint(panel, t.right, anchor);
        SetCursorPos(rest.x, rest.y);
        Pump(300);
        Image va, vb;
        if (!CaptureClient(host_.viewA.window, &va) || !CaptureClient(host_.viewB.window, &vb))
            Fail("the views' pixels could not be read");
        const int32_t d = CheckViewLines(host_.viewA, va, -1);
        CheckViewLines(host_.viewB, vb, d);
        std::printf("level lines %d pixels from the lane centres in both views\n", d);
        PostMouse(panel, WM_LBUTTONUP, t.right, anchor);
        Pump(300);
        GetClipCursor(&clip);
        if (clip.right - clip.left < 100) Fail("the cursor is still confined after the drag");
    }
    ExpectCalls({qv::kCmdGetWaveViews, qv::kCmdParamsEdited});
    CheckViewsClean();
    {
        const int32_t before = a_.v[qv::GateThreshold];
        a_ = SettingsOf(SaveChunk(slotA_));
        const int32_t moved = a_.v[qv::GateThreshold] - before;
        std::printf("Gate Thrsh dragged from %d to %d\n", before, a_.v[qv::GateThreshold]);
        if (moved <= 0 || (moved % 5 != 0 && a_.v[qv::GateThreshold] != 320))
            Fail("the drag moved Gate Thrsh by %d, expected steps of 5", moved);
    }
    host_.ClearCalls();

    Step("right-click Eq Hi");
    {
        const L::Box& t = L::kBoxes[L::kEqHiBox].text;
        PostRightClick(panel, t.left + 3, t.top + 3);
        Pump(200);
        a_.v[qv::KeyEqHiOn] ^= 1;
    }
    ExpectCalls({qv::kCmdParamsEdited});
    host_.ClearCalls();

    Step("press Rvrs");
    {
        const L::Box& h = L::kButtons[L::kRvrsButton].hit;
        PostClick(panel, h.left + 3, h.top + 3);
        Pump(200);
        a_.v[qv::GateReverse] = 1;
    }
    ExpectCalls({qv::kCmdParamsEdited});
    CheckPanel(a_, 0, "panel-edited.bmp");
    host_.ClearCalls();

    Step("Pk Limit on a live-mixing host");
    rec_.Set(qv::kRecLiveMixHost, 1);
    ClickBoxRight(L::kPkLimitBox, true);
    rec_.Set(qv::kRecLiveMixHost, 0);
    ExpectCalls({qv::kCmdShowMessageBox});
    {
        const HostCall& c = host_.calls[0];
        POINT cur;
        GetCursorPos(&cur);
        using B = qv::MessageBoxBlock;
        if (c.text != "This Function Not Available In TOV!" || c.caption != "WARNING!" ||
            c.Word(B::kStyle) != (MB_TOPMOST | MB_TASKMODAL | MB_ICONEXCLAMATION) || c.Word(B::kOwner) != 0 ||
            c.Word(B::kZero) != 0 || c.Word(B::kX) != cur.x || c.Word(B::kY) != cur.y)
            Fail("message box \"%s\" / \"%s\", style 0x%X at %d, %d", c.caption.c_str(), c.text.c_str(),
                 c.Word(B::kStyle), c.Word(B::kX), c.Word(B::kY));
    }
    host_.ClearCalls();

    Step("Save Preferences from the options menu");
    {
        const L::Box& o = L::kOptionsButton;
        ChooseFromMenu(5002, o.left + 10, o.top + 10);
        const MenuSeen& m = LastMenu();
        const std::vector<UINT> ids = {5000, 0, 5002, 5003, 0, 5004, 0,    5006, 5008, 0,
                                       5010, 0, 5012, 5014, 0, 5016, 5018, 0,    5020};
        if (m.ids != ids) Fail("the options menu holds other items than the twelve commands and their separators");
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] != 0 && (m.states[i] & (MF_GRAYED | MF_CHECKED)))
                Fail("options item \"%s\" is greyed or checked while nothing plays", m.texts[i].c_str());
        if (m.texts[15] != "Find Peaks" || m.texts[2] != "Save Preferences") Fail("options items read otherwise");
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(plugin_.Module(), path, MAX_PATH);
        std::string prefs(path, n);
        prefs = prefs.substr(0, prefs.find_last_of('\\') + 1) + "Parlin_FX_Quorvanel.prf";
        std::vector<uint8_t> bytes = ReadAll(prefs);
        int32_t rect[4] = {};
        if (bytes.size() == 204) std::memcpy(rect, bytes.data() + 160, sizeof rect);
        if (bytes.size() != 204 || rect[0] != 60 || rect[1] != 320 || rect[2] != L::kFaceWidth ||
            rect[3] != L::kFaceHeight)
            Fail("the preferences file holds %zu bytes, the place %d, %d, %d x %d", bytes.size(), rect[0], rect[1],
                 rect[2], rect[3]);
    }
    ExpectCalls({});

    Step("switch the panel to B with the selector");
    {
        PostClick(panel, L::kChannelDisplay.left + 20, L::kChannelDisplay.top + 5);
        HWND selector = nullptr;
        if (!PumpUntil([&] { return (selector = FindThreadWindow("FX_QUORVANEL_MSG", 5050)) != nullptr; }, 3000))
            Fail("the selector did not open");
        HWND list = GetDlgItem(selector, 5050);
        // One line of the host's font for the heading and one per assignment, and 6 pixels.
        HDC dc = GetDC(host_.Handle());
        HGDIOBJ oldFont = SelectObject(dc, host_.Font());
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, oldFont);
        ReleaseDC(host_.Handle(), dc);
        RECT sr;
        GetWindowRect(selector, &sr);
        const POINT at = ScreenPoint(panel, L::kChannelDisplay.right + 4, L::kChannelDisplay.top);
        std::printf("selector at %ld, %ld, %ld x %ld; the host font's line height is %ld\n", sr.left, sr.top,
                    sr.right - sr.left, sr.bottom - sr.top, tm.tmHeight);
        if (sr.left != at.x || sr.top != at.y || sr.right - sr.left != 150 || sr.bottom - sr.top != 3 * tm.tmHeight + 6)
            Fail("the selector is at %ld, %ld, %ld x %ld", sr.left, sr.top, sr.right - sr.left, sr.bottom - sr.top);
        const char* rows[] = {"Auto Tracking", "Input 01 - Set 00", "Input 02 - Set 01"};
        if (SendMessageA(list, LB_GETCOUNT, 0, 0) != 3)
            Fail("the selector lists %ld rows, expected 3", static_cast<long>(SendMessageA(list, LB_GETCOUNT, 0, 0)));
        for (int i = 0; i < 3; ++i) {
            char text[64] = "";
            SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            if (std::strcmp(text, rows[i]) != 0)
                Fail("selector row %d reads \"%s\", expected \"%s\"", i, text, rows[i]);
        }
        RECT row;
        SendMessageA(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
        PostClick(list, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
        if (!PumpUntil([&] { return !IsWindow(selector); }, 3000)) Fail("the selector stayed open after the choice");
        if (Panel() != panel) Fail("the panel window changed");
        CheckPanel(b_, 0, nullptr);  // B's Rvrs is dark again
    }
    ExpectCalls({});

    Step("save both assignments' settings");
    {
        std::vector<uint8_t> ca = SaveChunk(slotA_), cb = SaveChunk(slotB_);
        const Settings got = SettingsOf(ca);
        for (int32_t i = 0; i < qv::kParamCount; ++i)
            if (got.v[i] != a_.v[i])
                Fail("after the edits A's %s is %d, expected %d", kParamNames[i], got.v[i], a_.v[i]);
        if (got.keySource != a_.keySource) Fail("the edits changed A's key source");
        if (cb != preset) Fail("B's settings changed without an edit");
        WriteAll(File("slot-a.qvc"), ca);
        WriteAll(File("slot-b.qvc"), cb);
    }

    Pass();
    FindPeaks();

    Step("save the state and load it in a fresh process");
    {
        std::vector<uint8_t> state = SaveChunk(-1);
        if (state.size() != 32 + 2 * 144 + 4 + 24) Fail("the saved state has %zu bytes, expected 348", state.size());
        WriteAll(File("state.bin"), state);
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string cmd = std::string("\"") + self + "\" --dll \"" + dllPath_ + "\" --reload \"" + File("state.bin") +
                          "\" --out \"" + File("reloaded.bin") + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::fflush(stdout);
        if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
            Fail("the second process did not start (error %lu)", GetLastError());
        // The second run owns no window of ours; keep serving this thread meanwhile.
        while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 120000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump(0);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (code != 0) Fail("the second process ended with %lu", code);
        if (ReadAll(File("reloaded.bin")) != state)
            Fail("the state saved after the reload differs from the state loaded");
        std::printf("state of %zu bytes reloaded in a fresh process and saved again: identical\n", state.size());
    }
    ExpectCalls({});

    Step("close the panel with its close bar");
    {
        HWND peaks = FindDescendant(panel, 5150);
        PostClick(panel, L::kCloseButton.left + 5, L::kCloseButton.top + 5);
        PumpUntil([&] { return !IsWindow(panel); }, 3000);
        if (IsWindow(panel) || (peaks && IsWindow(peaks))) Fail("the panel or its peak list is still there");
    }
    ExpectCalls({});

    ShutdownAndUnload();
}

void Session::Pass() {
    Step("a real-time pass");
    keyA_ = Start(slotA_, 2, 1, &keyBuffer_);
    keyB_ = Start(slotB_, 4, 1, &keyBuffer_);
    const int32_t keyChannel = preset_.keySource - 3;
    if (keyA_ != keyChannel || keyB_ != keyChannel)
        Fail("the starts asked for the key channels %d and %d, expected %d", keyA_, keyB_, keyChannel);
    std::vector<uint8_t> bufA((kMaxFrames + kHeldFrames) * 4 + kGuardBytes),
        bufB((kMaxFrames + kHeldFrames) * 8 + kGuardBytes);
    uint32_t position = 0;
    int32_t shown = -1;
    for (uint32_t cycle = 0; position < kPassFrames; ++cycle) {
        const uint32_t n = PassBufferFrames(cycle);
        struct Turn {
            int32_t slot, format, channel, key;
            std::vector<uint8_t>* buf;
            std::vector<uint8_t>* out;
        } turns[2] = {{slotA_, 2, kChannelA, keyA_, &bufA, &passA_}, {slotB_, 4, kChannelB, keyB_, &bufB, &passB_}};
        for (const Turn& t : turns) {
            // The key channel's audio first, then the assignment's own.
            if (t.key >= 0) FillChannel(t.key, t.format, position, n, keyBuffer_);
            FillChannel(t.channel, t.format, position, n, t.buf->data());
            const uint32_t bytes = n * (t.format == 4 ? 8u : 4u);
            const uint32_t left = ProcessBuffer(t.slot, t.format, t.buf, bytes, position);
            t.out->insert(t.out->end(), t.buf->begin(), t.buf->begin() + left);
        }
        position += n;
        rec_.Set(qv::kRecPlayPosition, static_cast<int32_t>(position));
        plugin_.ChangePosition();
        Pump(2);
        if (shown <= 0 && cycle % 6 == 5) {
            Pump(80);  // the meter thread's pass for the last tick is over by now
            Image img = CapturePanel();
            shown = MeterWidth(img, pics_);
            if (shown < 0) Fail("the meter shows neither the face nor lit LEDs at frame %u", position);
            if (shown > 0) {
                std::printf("meter LEDs lit during the pass: %d (at frame %u)\n", shown / L::kLedPitch, position);
                CheckPanel(b_, shown, "panel-playing.bmp");
            }
        }
    }
    if (shown <= 0) Fail("no LED lit during the pass");
    Pump(100);  // a host stops a while after its last tick, when the meter thread is idle
    Stop(slotA_);
    Stop(slotB_);
    Pump(100);
    CheckPanel(b_, 0, nullptr);  // the stop clears the meter
    WriteAll(File("pass-a16.raw"), passA_);
    WriteAll(File("pass-b24.raw"), passB_);
    std::printf("pass: %u frames in, %zu frames out of A, %zu of B\n", position, passA_.size() / 4, passB_.size() / 8);
    if (passA_.size() / 4 + kHeldFrames < position || passB_.size() / 8 + kHeldFrames < position)
        Fail("more frames than the limiter may hold stayed in the plug-in");
    ExpectCalls({});
}

void Session::FindPeaks() {
    Step("Find Peaks");
    HWND panel = Panel();
    const L::Box& o = L::kOptionsButton;
    ChooseFromMenu(5016, o.left + 10, o.top + 10);
    if (!PumpUntil([this] { return host_.offlineRequests > 0; }, 2000)) Fail("no offline pass was asked for");
    ExpectCalls({qv::kCmdRunOfflinePass});
    host_.ClearCalls();

    // The host's offline pass over its marked section, on the panel's assignment.
    rec_.Set(qv::kRecMarkStart, 0);
    rec_.Set(qv::kRecMarkEnd, static_cast<int32_t>(kOfflineFrames));
    void* key = keyBuffer_;
    const int32_t keyChannel = Start(slotB_, 4, 5, &key);
    std::vector<uint8_t> buf((kMaxFrames + kHeldFrames) * 8 + kGuardBytes);
    for (uint32_t position = 0; position < kOfflineFrames; position += kMaxFrames) {
        const uint32_t n = std::min(kMaxFrames, kOfflineFrames - position);
        FillOffline(position, n, buf.data());
        if (keyChannel >= 0) FillChannel(keyChannel, 4, position, n, key);
        ProcessBuffer(slotB_, 4, &buf, n * 8, position);
    }
    Stop(slotB_);
    Pump(200);
    HWND list = FindDescendant(panel, 5150);
    if (!list || !IsWindowVisible(list)) Fail("the peak list did not open");
    if (SendMessageA(list, LB_GETCOUNT, 0, 0) != 50)
        Fail("the peak list has %ld rows, expected 50", static_cast<long>(SendMessageA(list, LB_GETCOUNT, 0, 0)));
    if (SendMessageA(list, LB_GETCURSEL, 0, 0) != 0) Fail("the peak list does not open on its first row");
    // Each row ends with the peak's frame ("Smpl: 0000003010"); the pass
    // scans the processed audio, so the host takes the frames from the rows.
    uint32_t frames[2];
    for (int i = 0; i < 2; ++i) {
        char text[128] = "";
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        std::printf("peak list row %d: %s\n", i, text);
        const char* at = std::strstr(text, "Smpl: ");
        if (!at || std::sscanf(at + 6, "%u", &frames[i]) != 1) Fail("peak list row %d names no frame", i);
    }
    if (frames[0] != kPeakHighFrame)
        Fail("the highest peak is listed at frame %u, expected %u", frames[0], kPeakHighFrame);
    RECT row;
    SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    PostClick(list, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
    Pump(300);
    ExpectCalls({qv::kCmdSetCursor});
    if (host_.calls[0].lParam != static_cast<int32_t>(frames[1]))
        Fail("the second row sent the cursor to frame %d, expected %u", host_.calls[0].lParam, frames[1]);
    if (GetFocus() != host_.viewB.window) Fail("view B does not have the focus after the jump to a peak");
    host_.ClearCalls();
}

void Session::ShutdownAndUnload() {
    Step("shut down");
    plugin_.Handle(qv::kHandlerShutdown);
    Pump(100);
    const std::set<DWORD> now = ProcessThreads();
    for (DWORD id : workers_) {
        if (now.count(id)) Fail("worker thread %lu still runs after the shutdown", id);
        HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
        DWORD code = 0;
        if (t && GetExitCodeThread(t, &code) && code == STILL_ACTIVE) Fail("worker thread %lu is still active", id);
        if (t) CloseHandle(t);
    }
    WNDCLASSEXA wc;
    wc.cbSize = sizeof wc;
    for (const char* cls : {"FX_QUORVANEL", "FX_QUORVANEL_MSG"})
        if (GetClassInfoExA(plugin_.Module(), cls, &wc))
            Fail("the class %s is still registered after the shutdown", cls);
    ExpectCalls({});

    Step("FreeLibrary");
    char path[MAX_PATH];
    GetModuleFileNameA(plugin_.Module(), path, MAX_PATH);
    if (!plugin_.Unload()) Fail("FreeLibrary failed");
    if (GetModuleHandleA(path)) Fail("the DLL is still loaded");
    for (const char* cls : {"FX_QUORVANEL", "FX_QUORVANEL_MSG"})
        if (!WindowsOfClass(cls).empty()) Fail("%zu windows of the class %s remain", WindowsOfClass(cls).size(), cls);
    host_.Destroy();
}

void Session::RunReload(const std::string& statePath) {
    LoadAndInit();
    Step("load the saved state");
    const std::vector<uint8_t> state = ReadAll(statePath);
    if (LoadChunk(-1, state) != 0) Fail("the plug-in refused the saved state");
    // The state names the open panel, its place and its assignment.
    int32_t trailer[6];
    std::memcpy(trailer, state.data() + state.size() - sizeof trailer, sizeof trailer);
    HWND panel = Panel();
    RECT r;
    GetWindowRect(panel, &r);
    if (trailer[0] != 1 || r.left != trailer[1] || r.top != trailer[2] || r.right - r.left != trailer[3] ||
        r.bottom - r.top != trailer[4])
        Fail("the panel opened at %ld, %ld, %ld x %ld, the state names %d, %d, %d x %d", r.left, r.top,
             r.right - r.left, r.bottom - r.top, trailer[1], trailer[2], trailer[3], trailer[4]);
    Pump(100);
    WriteAll(out_, SaveChunk(-1));
    PostMessageA(panel, WM_CLOSE, 0, 0);
    PumpUntil([&] { return !IsWindow(panel); }, 3000);
    if (IsWindow(panel)) Fail("the panel stayed after WM_CLOSE");
    ExpectCalls({});
    ShutdownAndUnload();
}

}  // namespace
}  // namespace winhost

int main(int argc, char** argv) {
    std::string dll, preset, reload, out = ".";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--dll")
            dll = v;
        else if (k == "--preset")
            preset = v;
        else if (k == "--reload")
            reload = v;
        else if (k == "--out")
            out = v;
        else {
            std::printf("winhost: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (dll.empty() || (preset.empty() == reload.empty())) {
        std::printf("usage: winhost --dll DLL (--preset CHUNK [--out DIR] | --reload STATE --out FILE)\n");
        return 2;
    }
    CreateThread(nullptr, 0, winhost::Watchdog, reinterpret_cast<void*>(uintptr_t{180}), 0, nullptr);
    winhost::Session s(dll, out);
    if (!reload.empty()) {
        s.RunReload(reload);
        std::printf("winhost: reload run passed\n");
    } else {
        s.RunScenario(preset);
        std::printf("winhost: scenario passed (%s)\n", sizeof(void*) == 8 ? "64-bit" : "32-bit");
    }
    std::fflush(stdout);
    return 0;
}
