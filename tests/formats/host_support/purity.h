// What a plug-in does inside process, seen from the host program: every
// heap call (malloc, free and their kin, and so new and delete), every mutex
// lock, and every system call the thread makes. Linux only.
//
// The heap and lock functions are replaced in the test program, whose
// definitions the loaded plug-in binds to (under a sanitizer, which owns the
// heap and the locks, its allocation hooks see the heap instead, and locks
// are not watched). System calls are trapped with a seccomp filter on the
// thread that runs AudioThread: each one raises SIGSYS, is counted when it
// comes from inside a Scope, and is then made on the thread's behalf (x86-64,
// and not under a sanitizer, whose runtime defers and makes signals and
// system calls of its own).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qvhost::purity {

enum Kind : int { kAlloc, kFree, kLock, kSystemCall, kKinds };

// Marks the calling thread as inside process for its lifetime.
struct Scope {
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

void Clear();
uint64_t Count(Kind k);
// Calls of a kind seen anywhere in the program (that the watch is live).
uint64_t Observed(Kind k);
// The calls seen inside a Scope, by kind, with the first few callers (or
// system call numbers); "" when none.
std::string Report();
// Whether this build watches locks and system calls.
bool WatchesLocks();
bool WatchesSystemCalls();

// Runs `body` on a thread of its own whose system calls are trapped (where
// the build watches them); false when the trap could not be installed.
bool AudioThread(const std::function<void()>& body);

}  // namespace qvhost::purity
