// Shows a headless top-level window of ours, and the windows it owns, in an
// X server's windows: the window itself embedded in a host's parent window
// (XEmbed), its pop-ups (menus, lists, notices) as windows of their own
// beside it; the user's input comes back as the platform's messages. The
// headless renderer draws every pixel at the presenter's scale; the
// presenter only puts what changed on the screen.
//
// One presenter, one X connection; nothing is shared between presenters, so
// several are open at once, on one thread or on several. A presenter is used
// on the thread that owns its window (the host's GUI thread) and never
// waits: Tick reads what the connection already holds, runs the window's
// messages, and puts the changed pixels; call it from the host's timer, and
// when Fd is readable. It tolerates a host that destroys the parent window
// first, and being closed more than once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace pl::x11 {

class Presenter {
public:
    // Opens a connection to `display` (null or empty: $DISPLAY), sets `top`'s
    // scale (present::ClampScale) and makes a window of its size at that
    // scale inside `parent`, shown at once. Null when the display cannot be
    // opened, its screen has no true-colour visual, `top` is no top-level
    // window, or `parent` is none or no window (gone already); `why` then
    // says which.
    static std::unique_ptr<Presenter> Open(const char* display, unsigned long parent, Wnd top, double scale,
                                           std::string* why = nullptr);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Reads every event the connection holds, turns them into messages to
    // the windows, runs the pending messages and paints of top's family,
    // shows, moves and closes the pop-ups, carries out the cursor calls, and
    // puts the changed pixels. False once the presenter is closed, its window
    // is gone (the host destroyed the parent) or `top` is gone; then it does
    // nothing.
    bool Tick();
    // The connection's descriptor, for a host that watches it; -1 once closed.
    int Fd() const;
    // Takes the windows away and closes the connection; again, nothing.
    void Close();

    // A new scale (clamped): top and its windows are drawn again at it and
    // the window takes the new size. False once closed.
    bool SetScale(double scale);
    double Scale() const;
    // Shows or hides the embedded window (and the pop-ups with it).
    void Show(bool show);
    // The embedded window's id, 0 once closed or gone, and its size in
    // device pixels (the scaled size of top's client area).
    unsigned long Window() const;
    void Size(int32_t* width, int32_t* height) const;

    // What the presenter did so far, for tests and benchmarks.
    struct Counters {
        uint64_t ticks;     // Ticks that ran
        uint64_t events;    // X events read
        uint64_t puts;      // rectangles put on the screen
        uint64_t pixels;    // pixels in them
        uint64_t errors;    // X errors on the connection (a parent that went)
        uint64_t popups;    // pop-up windows made
        uint64_t messages;  // messages run
    };
    Counters Count() const;
    // The X window that shows a pop-up of ours; 0 when none does.
    unsigned long PopupWindow(Wnd popup) const;

    struct Impl;

private:
    explicit Presenter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pl::x11
