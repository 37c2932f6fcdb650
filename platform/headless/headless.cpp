// Headless backend: windows are entries in a table, messages go straight to
// the window procedure, memory comes from the C heap, and the desktop (cursor,
// screen, module path) is whatever the test hooks set.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/headless/hooks.h"
#include "platform/platform.h"

namespace pl {
namespace {

constexpr int kMaxClasses = 16;
constexpr int kMaxWindows = 256;
constexpr int kMaxMessages = 64;
constexpr int kMaxMovable = 256;

struct ClassEntry {
    char name[64];
    WndProc proc;
};
struct WindowEntry {
    bool live;
    WndProc proc;
    int32_t x, y, w, h;
    Wnd owner;
};
struct MovableEntry {
    void* mem;
    int32_t locks;
};

std::recursive_mutex g_lock;  // one lock for the whole backend
ClassEntry g_classes[kMaxClasses];
WindowEntry g_windows[kMaxWindows];  // handle = index + 1
char g_messages[kMaxMessages][64];
MovableEntry g_movable[kMaxMovable];  // handle = index + 1
int32_t g_liveFixed = 0;
int32_t g_cursorX = 0, g_cursorY = 0;
int32_t g_screenW = 1024, g_screenH = 768;
std::string g_modulePath;
int32_t g_failAllocations = 0;
int32_t g_allocationsBeforeFailure = 0;

bool TakeAllocationFailure() {
    if (g_failAllocations == 0) return false;
    if (g_allocationsBeforeFailure > 0) {
        --g_allocationsBeforeFailure;
        return false;
    }
    if (g_failAllocations > 0) --g_failAllocations;
    return true;
}

WindowEntry* Find(Wnd w) {
    if (w == 0 || w > kMaxWindows) return nullptr;
    WindowEntry* e = &g_windows[w - 1];
    return e->live ? e : nullptr;
}

}  // namespace

bool RegisterClass(const char* name, WndProc proc) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& c : g_classes)
        if (c.proc && std::strcmp(c.name, name) == 0) return false;  // already registered
    for (auto& c : g_classes) {
        if (!c.proc) {
            std::strncpy(c.name, name, sizeof c.name - 1);
            c.name[sizeof c.name - 1] = 0;
            c.proc = proc;
            return true;
        }
    }
    return false;
}

bool UnregisterClass(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& c : g_classes) {
        if (c.proc && std::strcmp(c.name, name) == 0) {
            c = ClassEntry{};
            return true;
        }
    }
    return false;
}

Wnd CreateWindow(const char* className, const char*, int32_t x, int32_t y, int32_t w, int32_t h, Wnd owner) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WndProc proc = nullptr;
    for (auto& c : g_classes)
        if (c.proc && std::strcmp(c.name, className) == 0) proc = c.proc;
    if (!proc) return 0;
    for (int i = 0; i < kMaxWindows; ++i) {
        if (!g_windows[i].live) {
            g_windows[i] = WindowEntry{true, proc, x, y, w, h, owner};
            return static_cast<Wnd>(i + 1);
        }
    }
    return 0;
}

bool DestroyWindow(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e) return false;
    *e = WindowEntry{};
    return true;
}

bool IsWindow(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return Find(w) != nullptr;
}

uint32_t RegisterMessage(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (int i = 0; i < kMaxMessages; ++i)
        if (g_messages[i][0] && std::strcmp(g_messages[i], name) == 0) return 0xC000u + static_cast<uint32_t>(i);
    for (int i = 0; i < kMaxMessages; ++i) {
        if (!g_messages[i][0]) {
            std::strncpy(g_messages[i], name, sizeof g_messages[i] - 1);
            return 0xC000u + static_cast<uint32_t>(i);
        }
    }
    return 0;
}

// A message goes straight to the window's procedure on the calling thread.
Result SendMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    WndProc proc;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return 0;
        proc = e->proc;
    }
    return proc(w, msg, wp, lp);
}

bool PostMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    // Without a message loop to pump, a posted message is delivered at once;
    // the caller does not wait for its result.
    return IsWindow(w) && (SendMessage(w, msg, wp, lp), true);
}

void GetCursorPos(int32_t* x, int32_t* y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    *x = g_cursorX;
    *y = g_cursorY;
}

void GetScreenSize(int32_t* w, int32_t* h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    *w = g_screenW;
    *h = g_screenH;
}

void* AllocFixed(size_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (TakeAllocationFailure()) return nullptr;
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (p) ++g_liveFixed;
    return p;
}

void FreeFixed(void* p) {
    if (!p) return;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::free(p);
    --g_liveFixed;
}

uint32_t AllocMovable(size_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (TakeAllocationFailure()) return 0;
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
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return nullptr;
    ++g_movable[h - 1].locks;
    return g_movable[h - 1].mem;
}

void UnlockMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return;
    if (g_movable[h - 1].locks > 0) --g_movable[h - 1].locks;
}

void FreeMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return;
    std::free(g_movable[h - 1].mem);
    g_movable[h - 1] = MovableEntry{};
}

uint32_t GetModulePath(char* buf, uint32_t cap) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (cap == 0) return 0;
    size_t n = g_modulePath.size();
    if (n >= cap) n = cap - 1;
    std::memcpy(buf, g_modulePath.data(), n);
    buf[n] = 0;
    return static_cast<uint32_t>(n);
}

namespace hooks {

void SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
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
void FailAllocations(int32_t n, int32_t after) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_failAllocations = n;
    g_allocationsBeforeFailure = after;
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
int32_t LiveWindows() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& w : g_windows) n += w.live ? 1 : 0;
    return n;
}
int32_t RegisteredClasses() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& c : g_classes) n += c.proc ? 1 : 0;
    return n;
}

}  // namespace hooks
}  // namespace pl
