// The replaced heap and lock functions (tests/support/interposition.h).
#include "tests/support/interposition.h"

#ifndef QVT_SANITIZED

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

using qvtest::interposition::OnCall;
namespace ip = qvtest::interposition;

#define QVT_CALLER __builtin_return_address(0)

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
    OnCall(ip::kAllocation, QVT_CALLER);
    void* p = __libc_malloc(n);
    if (p) ip::OnAllocated(p, n);
    return p;
}
void* calloc(size_t n, size_t size) {
    OnCall(ip::kAllocation, QVT_CALLER);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    OnCall(ip::kAllocation, QVT_CALLER);
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) OnCall(ip::kFree, QVT_CALLER);
    __libc_free(p);
}
void* memalign(size_t align, size_t n) {
    OnCall(ip::kAllocation, QVT_CALLER);
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
    OnCall(ip::kAllocation, QVT_CALLER);
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
    OnCall(ip::kAllocation, QVT_CALLER);
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}  // extern "C"

namespace {
// The C library's own functions, looked up without a guarded static (a guard
// may itself take a lock).
using LockFn = int (*)(pthread_mutex_t*);
std::atomic<LockFn> g_realLock{nullptr}, g_realTryLock{nullptr};
LockFn Real(std::atomic<LockFn>& slot, const char* name) {
    LockFn f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    OnCall(ip::kLock, QVT_CALLER);
    return Real(g_realLock, "pthread_mutex_lock")(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    OnCall(ip::kLock, QVT_CALLER);
    return Real(g_realTryLock, "pthread_mutex_trylock")(m);
}
}  // extern "C"

// new and delete go through the replaced heap functions above.
void* operator new(size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

#endif
