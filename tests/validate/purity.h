// The audio path's purity: while a thread is inside FxProcessBuffer it must
// not allocate, free, take a lock, send a host command or call the platform
// layer (files, windows, drawing, threads, memory). The validator's build
// interposes each of these and counts every call made from inside the buffer
// entry.
#pragma once
#include <cstdint>

namespace qvv::purity {

enum Kind : int { kAlloc, kFree, kLock, kPlatform, kHostCommand, kKinds };

// Marks the calling thread as inside the buffer entry for its lifetime.
struct AudioScope {
    AudioScope();
    ~AudioScope();
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;
};
bool InAudio();

// Called by the interposed entries; `where` names the call (a code address).
void Seen(Kind k, const void* where);
uint64_t Count(Kind k);
uint64_t Total();
// The calls seen, by kind and name, at most a few of each; false when none.
bool Report();
// How each kind is interposed in this build, for the summary.
const char* Mechanism();
// Calls of each kind that the interposition saw anywhere (a check that it is live).
uint64_t Observed(Kind k);

// Fresh heap blocks are filled with this byte before the program gets them,
// so that an uninitialised read changes the output between two runs of the
// same schedule (0: blocks are left as the allocator gives them). Only where
// malloc itself is interposed (the build without sanitizers).
void SetScribble(uint8_t byte);
bool CanScribble();

// Installs what must be installed at run time (the sanitizers' hooks).
void Install();

}  // namespace qvv::purity
