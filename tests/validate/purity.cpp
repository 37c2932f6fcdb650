// Interposition for the audio-path purity check. Three mechanisms, all in the
// validator's build only:
// - the heap: malloc, calloc, realloc, free and the aligned forms are replaced
//   in the program (operator new and delete are replaced too and go through
//   them); under a sanitizer, which owns the heap, its allocation hooks are
//   installed instead, and they see new and delete as well;
// - locks: pthread_mutex_lock and pthread_mutex_trylock are replaced (not
//   under a sanitizer, whose own interceptors own them; there the platform
//   layer, where every lock of the library but two lives, is still watched);
// - the platform layer: its sources are compiled again for the validator
//   with -finstrument-functions, so every function of the layer reports its
//   entry here.
// A host command is seen by the test host's window procedure.
#include "tests/validate/purity.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVV_SANITIZED 1
#endif

#ifdef QVV_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace qvv::purity {
namespace {

// Plain words only: these are touched from inside malloc.
thread_local int t_audio = 0;
thread_local int t_busy = 0;  // inside our own bookkeeping
std::atomic<uint64_t> g_counts[kKinds];
std::atomic<uint64_t> g_observed[kKinds];
constexpr int kKept = 8;
std::atomic<const void*> g_where[kKinds][kKept];
std::atomic<uint8_t> g_scribble{0};

const char* const kNames[kKinds] = {"allocation", "free", "lock", "platform call", "host command"};

}  // namespace

AudioScope::AudioScope() { ++t_audio; }
AudioScope::~AudioScope() { --t_audio; }
bool InAudio() { return t_audio > 0; }

__attribute__((no_instrument_function)) void Seen(Kind k, const void* where) {
    g_observed[k].fetch_add(1, std::memory_order_relaxed);
    if (t_audio <= 0 || t_busy) return;
    g_counts[k].fetch_add(1, std::memory_order_relaxed);
    // The first few distinct callers are kept for the report.
    for (auto& slot : g_where[k]) {
        const void* seen = slot.load(std::memory_order_relaxed);
        if (seen == where) return;
        if (seen == nullptr && slot.compare_exchange_strong(seen, where)) return;
        if (seen == where) return;
    }
}

uint64_t Count(Kind k) { return g_counts[k].load(); }
uint64_t Observed(Kind k) { return g_observed[k].load(); }

uint64_t Total() {
    uint64_t n = 0;
    for (auto& c : g_counts) n += c.load();
    return n;
}

bool Report() {
    ++t_busy;
    bool any = false;
    for (int k = 0; k < kKinds; ++k) {
        uint64_t n = g_counts[k].load();
        if (n == 0) continue;
        any = true;
        std::printf("  %llu %s(s) from inside FxProcessBuffer, from:\n", static_cast<unsigned long long>(n), kNames[k]);
        for (int i = 0; i < kKept; ++i) {
            const void* at = g_where[k][i].load();
            if (!at) break;
            Dl_info info{};
            const char* name = nullptr;
            char* demangled = nullptr;
            if (at && dladdr(at, &info) && info.dli_sname) {
                int status = 0;
                demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                name = demangled ? demangled : info.dli_sname;
            }
            std::printf("    %p %s\n", at, name ? name : "(no name: see addr2line)");
            std::free(demangled);
        }
    }
    --t_busy;
    return any;
}

void SetScribble(uint8_t byte) { g_scribble.store(byte, std::memory_order_relaxed); }

#ifdef QVV_SANITIZED
const char* Mechanism() {
    return "heap: sanitizer allocation hooks; locks: platform layer only; platform: instrumented entries";
}
bool CanScribble() { return false; }
namespace {
void MallocHook(const volatile void*, size_t) { Seen(kAlloc, __builtin_return_address(0)); }
void FreeHook(const volatile void* p) {
    if (p) Seen(kFree, __builtin_return_address(0));
}
}  // namespace
void Install() { __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook); }
#else
const char* Mechanism() {
    return "heap: malloc/free/new/delete replaced; locks: pthread_mutex_lock replaced; platform: instrumented entries";
}
bool CanScribble() { return true; }
void Install() {}
#endif

}  // namespace qvv::purity

using qvv::purity::Seen;

// The platform layer's instrumented functions report every entry.
extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* fn, void*) {
    Seen(qvv::purity::kPlatform, fn);
}
extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_exit(void*, void*) {}

#ifndef QVV_SANITIZED

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
    Seen(qvv::purity::kAlloc, __builtin_return_address(0));
    void* p = __libc_malloc(n);
    uint8_t fill = qvv::purity::g_scribble.load(std::memory_order_relaxed);
    if (p && fill) std::memset(p, fill, n);
    return p;
}
void* calloc(size_t n, size_t size) {
    Seen(qvv::purity::kAlloc, __builtin_return_address(0));
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    Seen(qvv::purity::kAlloc, __builtin_return_address(0));
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) Seen(qvv::purity::kFree, __builtin_return_address(0));
    __libc_free(p);
}
void* memalign(size_t align, size_t n) {
    Seen(qvv::purity::kAlloc, __builtin_return_address(0));
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
    Seen(qvv::purity::kAlloc, __builtin_return_address(0));
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
    Seen(qvv::purity::kAlloc, __builtin_return_address(0));
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace {
// The C library's own functions, looked up once without a guarded static
// (a guard may itself take a lock).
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
    Seen(qvv::purity::kLock, __builtin_return_address(0));
    return Real(g_realLock, "pthread_mutex_lock")(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    Seen(qvv::purity::kLock, __builtin_return_address(0));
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
