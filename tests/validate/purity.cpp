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

#include "tests/support/interposition.h"

#ifdef QVT_SANITIZED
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

#ifdef QVT_SANITIZED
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

// The heap and lock calls of the replaced functions (tests/support/interposition.cpp).
namespace qvtest::interposition {
void OnCall(Call call, const void* caller) {
    Seen(call == kAllocation ? qvv::purity::kAlloc : call == kFree ? qvv::purity::kFree : qvv::purity::kLock, caller);
}
void OnAllocated(void* p, size_t bytes) {
    const uint8_t fill = qvv::purity::g_scribble.load(std::memory_order_relaxed);
    if (fill) std::memset(p, fill, bytes);
}
}  // namespace qvtest::interposition
