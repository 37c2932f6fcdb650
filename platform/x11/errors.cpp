// The error handler of the presenters' connections (errors.h).
#include "platform/x11/errors.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace pl::x11::detail {
namespace {

// The connections watched, with their counts, and the handler found when
// the first of them came.
std::mutex g_lock;
std::vector<std::pair<Display*, uint64_t>> g_watched;
XErrorHandler g_before = nullptr;
bool g_installed = false;

int OnError(Display* dpy, XErrorEvent* e) {
    XErrorHandler before;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (auto& [d, count] : g_watched)
            if (d == dpy) {
                ++count;
                return 0;
            }
        before = g_before;
    }
    return before ? before(dpy, e) : 0;
}

}  // namespace

void WatchErrors(Display* dpy) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_watched.emplace_back(dpy, 0);
    if (!g_installed) {
        g_before = XSetErrorHandler(OnError);
        g_installed = true;
    }
}

void ForgetErrors(Display* dpy) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_watched.erase(std::remove_if(g_watched.begin(), g_watched.end(), [&](auto& w) { return w.first == dpy; }),
                    g_watched.end());
    if (g_watched.empty() && g_installed) {
        // Only our own handler is taken away: one installed after ours stays.
        XErrorHandler now = XSetErrorHandler(g_before);
        if (now != OnError) XSetErrorHandler(now);
        g_installed = now != OnError;
        if (!g_installed) g_before = nullptr;
    }
}

uint64_t ErrorsOf(Display* dpy) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& [d, count] : g_watched)
        if (d == dpy) return count;
    return 0;
}

}  // namespace pl::x11::detail
