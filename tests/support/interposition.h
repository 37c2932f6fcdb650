// The heap and lock functions of a test program, replaced so that a purity
// watch sees every call: malloc, calloc, realloc, free and the aligned forms
// (and operator new and delete, which go through them), pthread_mutex_lock
// and pthread_mutex_trylock. A program that links interposition.cpp defines
// OnCall (and OnAllocated) to take them. Linux only.
//
// Under a sanitizer, which owns the heap and the locks, nothing is replaced:
// the program installs the sanitizer's allocation hooks instead (Sanitized).
#pragma once
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVT_SANITIZED 1
#endif

namespace qvtest::interposition {

enum Call : int { kAllocation, kFree, kLock };

// Whether this build replaces the functions (false under a sanitizer).
constexpr bool kReplaced =
#ifdef QVT_SANITIZED
    false;
#else
    true;
#endif

// Defined by the program: one heap or lock call, and its caller. Called
// from inside malloc: plain words only, no allocation, no lock.
void OnCall(Call call, const void* caller);
// Defined by the program: `bytes` fresh bytes at p from malloc.
void OnAllocated(void* p, size_t bytes);

}  // namespace qvtest::interposition
