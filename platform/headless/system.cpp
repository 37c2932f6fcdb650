// Headless files, memory and the desktop: memory comes from the C heap, files
// live below a root folder, and the desktop (cursor, screen, module path) is
// whatever the test hooks set. Every acquisition may be refused by the hooks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/headless/window_table.h"
#include "platform/platform.h"

namespace pl {
namespace {

constexpr int kMaxMovable = 256;

// A null mem marks a free slot, which is why even a request for zero bytes has to yield a real
// block.
struct MovableEntry {
    void* mem;
    int32_t locks;
};

MovableEntry g_movable[kMaxMovable];  // handle = index + 1
int32_t g_liveFixed = 0;
int32_t g_cursorX = 0, g_cursorY = 0;
int32_t g_screenW = 1024, g_screenH = 768;
std::string g_modulePath;
std::string g_fileRoot = ".";
int32_t g_cursorShow = 0;  // shown while 0 or above
bool g_clipped = false;
Rect g_clip{};
uint32_t g_warps = 0;  // SetCursorPos calls, for a presenter to carry out
Point g_warp{0, 0};

// Call with g_lock held. The right and bottom edges are exclusive: a clip from 10 to 20 leaves x
// within 10..19. For an empty rectangle std::max keeps the upper bound from falling below the
// lower one, as std::clamp requires, and the point is pinned to the left or top edge.
void ClampToClip(int32_t* x, int32_t* y) {
    if (!g_clipped) return;
    *x = std::clamp(*x, g_clip.left, std::max(g_clip.left, g_clip.right - 1));
    *y = std::clamp(*y, g_clip.top, std::max(g_clip.top, g_clip.bottom - 1));
}

// Refused acquisitions: their own lock, since they are asked for under
// every other lock of the backend.
std::mutex g_failLock;
uint32_t g_failKinds = 0;
// Refusals still to hand out: 0 refuses nothing, and a negative count is never used up.
int32_t g_failCount = 0;
// Matching requests that are still granted before the refusals begin.
int32_t g_failAfter = 0;
uint64_t g_attempts[6] = {};
uint64_t g_refused = 0;

}  // namespace

namespace detail {

// Counts the attempt, then decides. With a count of 2 and an after of 1, the first matching
// request is granted, the next two are refused and later ones are granted again. Kinds outside
// g_failKinds use up neither number. Pass a single kind bit, since a combined mask would match no
// attempt counter.
bool MayAcquire(uint32_t kind) {
    std::lock_guard<std::mutex> hold(g_failLock);
    for (int i = 0; i < 6; ++i)
        if (kind == (1u << i)) ++g_attempts[i];
    if (!(g_failKinds & kind) || g_failCount == 0) return true;
    if (g_failAfter > 0) {
        --g_failAfter;
        return true;
    }
    if (g_failCount > 0) --g_failCount;
    ++g_refused;
    return false;
}

}  // namespace detail

using namespace detail;

// --- files ---

namespace {
// C:\Fx\a.prf becomes <root>/C/Fx/a.prf.
std::string HostPath(const char* path) {
    std::string out;
    {
        // The root is copied under the lock because SetFileRoot may replace the string from
        // another thread; the rest works on the local copy.
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        out = g_fileRoot;
    }
    out += '/';
    for (const char* c = path; *c; ++c) {
        if (*c == '\\')
            out += '/';
        else if (*c != ':')
            out += *c;
    }
    return out;
}
}  // namespace

// Returns the bytes read, 0 for an empty file and -1 when the file can't be opened. A file longer
// than cap is cut at cap, so a result equal to cap may mean there is more.
int32_t ReadFile(const char* path, void* buf, uint32_t cap) {
    std::FILE* f = std::fopen(HostPath(path).c_str(), "rb");
    if (!f) return -1;
    size_t n = std::fread(buf, 1, cap, f);
    std::fclose(f);
    return static_cast<int32_t>(n);
}

bool WriteFile(const char* path, const void* data, uint32_t bytes) {
    std::FILE* f = std::fopen(HostPath(path).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    // The file is closed even after a short write, and a failed close makes the result false,
    // since buffered data may be written only then.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool DeleteFile(const char* path) { return std::remove(HostPath(path).c_str()) == 0; }

bool CreateFolder(const char* path) {
    std::error_code ec;
    std::filesystem::create_directories(HostPath(path), ec);
    // Asks whether the folder is there now, because create_directories also returns false when it
    // already existed.
    return std::filesystem::is_directory(HostPath(path), ec);
}

void GetCursorPos(int32_t* x, int32_t* y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    *x = g_cursorX;
    *y = g_cursorY;
}

// A count rather than a flag: after two hides it stands at -2, and two shows are needed before the
// cursor is visible again.
int32_t ShowCursor(bool show) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_cursorShow += show ? 1 : -1;
    return g_cursorShow;
}

bool SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    ClampToClip(&x, &y);
    g_cursorX = x;
    g_cursorY = y;
    // Counted even when the position doesn't change, so a presenter can tell a new call by the
    // count alone. The recorded point is the one after clamping.
    ++g_warps;
    g_warp = Point{x, y};
    return true;
}

namespace detail {
void DesktopPointer(int32_t* showCount, bool* clipped, Rect* clip, uint32_t* warps, Point* warp) {
    // One lock covers all five values, so the warp count and the warp point belong to the same
    // call.
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    *showCount = g_cursorShow;
    *clipped = g_clipped;
    *clip = g_clip;
    *warps = g_warps;
    *warp = g_warp;
}
}  // namespace detail

bool ClipCursor(const Rect* r) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // A null rectangle ends the confinement. g_clip then keeps its old value, which is ignored
    // while g_clipped is false.
    g_clipped = r != nullptr;
    if (r) {
        g_clip = *r;
        // A cursor outside the new rectangle is pulled in at once, without being counted as a
        // warp.
        ClampToClip(&g_cursorX, &g_cursorY);
    }
    return true;
}

bool TrackMouseLeave(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!Find(w)) return false;
    // There is a single request for the whole desktop, so a new one replaces that of another
    // window.
    g_leaveTracked = w;
    return true;
}

void GetScreenSize(int32_t* w, int32_t* h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    *w = g_screenW;
    *h = g_screenH;
}

void* AllocFixed(size_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!detail::MayAcquire(hooks::kMemoryBlocks)) return nullptr;
    // The block comes zeroed, unlike a movable one. Zero bytes are rounded up to one so that null
    // can only mean failure.
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (p) ++g_liveFixed;
    return p;
}

void FreeFixed(void* p) {
    // Returns before the counter is touched, so freeing null doesn't upset the live count.
    if (!p) return;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::free(p);
    --g_liveFixed;
}

uint32_t AllocMovable(size_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Asked before a slot is sought, so the attempt is counted even when the table turns out to be
    // full. Both cases return 0, which is no valid handle.
    if (!detail::MayAcquire(hooks::kMemoryBlocks)) return 0;
    for (int i = 0; i < kMaxMovable; ++i) {
        if (!g_movable[i].mem) {
            void* p = std::malloc(bytes ? bytes : 1);
            if (!p) return 0;
            g_movable[i] = MovableEntry{p, 0};
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

void* LockMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Valid handles are 1 to kMaxMovable: 256 names the last slot, 257 is refused. A freed handle
    // is refused too, until its slot is used again.
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return nullptr;
    ++g_movable[h - 1].locks;
    return g_movable[h - 1].mem;
}

void UnlockMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return;
    // An unlock without a matching lock is ignored, so the count doesn't go below zero.
    if (g_movable[h - 1].locks > 0) --g_movable[h - 1].locks;
}

void FreeMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return;
    std::free(g_movable[h - 1].mem);
    // Clears the lock count along with the pointer, so the next block in this slot starts
    // unlocked. It will get the same handle number, so an old copy of the handle would then reach
    // the new block.
    g_movable[h - 1] = MovableEntry{};
}

uint32_t GetModulePath(char* buf, uint32_t cap) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (cap == 0) return 0;
    size_t n = g_modulePath.size();
    // Leaves room for the terminator: a path of 10 characters with a cap of 8 gives 7 characters,
    // a zero byte and a result of 7.
    if (n >= cap) n = cap - 1;
    std::memcpy(buf, g_modulePath.data(), n);
    buf[n] = 0;
    return static_cast<uint32_t>(n);
}

namespace hooks {

// Moves the cursor as the user would, so g_warps and g_warp are left as they are.
void SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    ClampToClip(&x, &y);  // a confined cursor stays in its rectangle, as the user's mouse does
    g_cursorX = x;
    g_cursorY = y;
}
void SetScreenSize(int32_t w, int32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_screenW = w;
    g_screenH = h;
}
void SetModulePath(const char* path) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_modulePath = path ? path : "";
}
void SetFileRoot(const char* dir) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_fileRoot = dir ? dir : ".";
}
void FailAllocations(int32_t n, int32_t after) { FailResources(kMemoryBlocks, n, after); }

// Replaces the whole previous setting; a count of 0 switches refusals off. The attempt and refusal
// totals are not reset, so a caller measures by the difference between two readings.
void FailResources(uint32_t kinds, int32_t n, int32_t after) {
    std::lock_guard<std::mutex> hold(g_failLock);
    g_failKinds = kinds;
    g_failCount = n;
    g_failAfter = after;
}

// kinds may combine several bits; the attempts of each are added up, whether granted or refused.
uint64_t ResourceAttempts(uint32_t kinds) {
    std::lock_guard<std::mutex> hold(g_failLock);
    uint64_t n = 0;
    for (int i = 0; i < 6; ++i)
        if (kinds & (1u << i)) n += g_attempts[i];
    return n;
}

uint64_t ResourcesRefused() {
    std::lock_guard<std::mutex> hold(g_failLock);
    return g_refused;
}
int32_t LiveMovableBlocks() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& m : g_movable) n += m.mem ? 1 : 0;
    return n;
}
int32_t LiveFixedBlocks() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_liveFixed;
}
int32_t LiveDrawingObjects() { return detail::LiveObjects(); }
int32_t LiveContexts() { return detail::LiveContexts(); }

const char* CursorName(int32_t* hotX, int32_t* hotY) {
    const char* name = "";
    int32_t x = 0, y = 0;
    if (!detail::CurrentCursor(&name, &x, &y)) name = "";
    if (hotX) *hotX = x;
    if (hotY) *hotY = y;
    return name;
}

int32_t CursorShowCount() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_cursorShow;
}

bool CursorClip(Rect* r) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // r is written only while a confinement is set; otherwise the caller's rectangle is left as it
    // was.
    if (g_clipped && r) *r = g_clip;
    return g_clipped;
}

Wnd MouseLeaveTracked() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return Find(g_leaveTracked) ? g_leaveTracked : 0;
}

// The position and the warp count are kept: the count only moves forward, so a presenter comparing
// it with its last reading sees no false warp.
void ResetCursor() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_cursorShow = 0;
    g_clipped = false;
    g_leaveTracked = 0;
}

}  // namespace hooks
}  // namespace pl
