// X errors on the presenters' connections. Xlib reports a request's error
// to one handler for the whole process; a presenter's requests fail when the
// host destroys the parent window under it (its window goes with the parent),
// and Xlib's own handler would then end the process. While any presenter's
// connection is open, a handler of ours is installed that counts the errors
// of those connections and hands every other connection's errors to the
// handler that was there before it. The last connection to go puts that
// handler back, when no one has installed another meanwhile.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

namespace pl::x11::detail {

// Counts this connection's errors from now on; any thread.
void WatchErrors(Display* dpy);
// After XCloseDisplay: the connection is no longer counted.
void ForgetErrors(Display* dpy);
// The errors counted on the connection so far.
uint64_t ErrorsOf(Display* dpy);

}  // namespace pl::x11::detail
