/*
 * Counts the heap, lock and system calls a thread makes while it is inside a Scope, and keeps the
 * first few places they came from. Calls are reported by the replaced functions through OnCall, by
 * the sanitizer's hooks or by the SIGSYS handler, and these all end in Seen. The Scope depth
 * belongs to each thread, but the tallies are shared by the whole program. A check calls Clear,
 * runs its work through AudioThread with a Scope around the part to watch, then reads Count and
 * Report.
 */
#include "purity.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "tests/support/interposition.h"

#if defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#endif

#ifdef QVT_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace qvhost::purity {
namespace {

// Plain words only: these are touched from inside malloc and a signal handler.
thread_local int t_inside = 0;
std::atomic<uint64_t> g_counts[kKinds];
std::atomic<uint64_t> g_observed[kKinds];
constexpr int kKept = 8;
// 0 marks an empty slot, and slots fill from the front, so a reader can stop at the first 0.
std::atomic<uintptr_t> g_where[kKinds][kKept];
const char* const kNames[kKinds] = {"allocation", "free", "lock", "system call"};

}  // namespace

__attribute__((no_sanitize("thread"))) void Seen(Kind k, uintptr_t where) {
    g_observed[k].fetch_add(1, std::memory_order_relaxed);
    // Calls outside a Scope raise only g_observed, which is enough to show that the watch works.
    if (t_inside <= 0) return;
    g_counts[k].fetch_add(1, std::memory_order_relaxed);
    for (auto& slot : g_where[k]) {
        uintptr_t seen = slot.load(std::memory_order_relaxed);
        if (seen == where) return;
        // A failed exchange loads the other thread's value into seen, so the next line catches a
        // caller that was stored at the same moment. Once the slots are full, new callers are
        // counted but not kept.
        if (seen == 0 && slot.compare_exchange_strong(seen, where)) return;
        if (seen == where) return;
    }
}

// A depth rather than a flag, so that the end of an inner Scope leaves the outer one in force.
Scope::Scope() { ++t_inside; }
Scope::~Scope() { --t_inside; }

// g_observed is left to run on. The counters are reset one by one, so call this while no thread is
// inside a Scope.
void Clear() {
    for (int k = 0; k < kKinds; ++k) {
        g_counts[k] = 0;
        for (auto& w : g_where[k]) w = 0;
    }
}

uint64_t Count(Kind k) { return g_counts[k].load(); }
uint64_t Observed(Kind k) { return g_observed[k].load(); }

// Building the text allocates, so calling this inside a Scope would add to the counts it prints.
std::string Report() {
    std::string out;
    char line[512];
    for (int k = 0; k < kKinds; ++k) {
        const uint64_t n = g_counts[k].load();
        if (n == 0) continue;
        std::snprintf(line, sizeof line, "%llu %s(s) inside process, from:\n", static_cast<unsigned long long>(n),
                      kNames[k]);
        out += line;
        for (auto& slot : g_where[k]) {
            const uintptr_t at = slot.load();
            if (at == 0) break;
            if (k == kSystemCall) {
                std::snprintf(line, sizeof line, "  system call number %llu\n", static_cast<unsigned long long>(at));
            } else {
                Dl_info info{};
                int status = 0;
                char* name = nullptr;
                // A plain C symbol does not demangle and gives null, so the raw symbol is printed
                // instead. A demangled name comes from malloc and is freed below.
                if (dladdr(reinterpret_cast<void*>(at), &info) && info.dli_sname)
                    name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                std::snprintf(line, sizeof line, "  %p %s (%s)\n", reinterpret_cast<void*>(at),
                              name ? name : (info.dli_sname ? info.dli_sname : "?"),
                              info.dli_fname ? info.dli_fname : "?");
                std::free(name);
            }
            out += line;
        }
    }
    return out;
}

#ifdef QVT_SANITIZED
bool WatchesLocks() { return false; }
namespace {
void MallocHook(const volatile void*, size_t) {
    Seen(kAlloc, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}
void FreeHook(const volatile void* p) {
    if (p) Seen(kFree, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}
// Installed before main, so that every allocation is seen.
const int kHooks = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
}  // namespace
#else
bool WatchesLocks() { return true; }
#endif

// --- system calls: a seccomp filter that traps every call but those made
// from one instruction, ours, which makes a trapped call on the caller's behalf.
#if defined(__x86_64__) && !defined(QVT_SANITIZED)

extern "C" long qvhost_raw_syscall(long nr, long a, long b, long c, long d, long e, long f);
// The address just after the syscall instruction, which is what seccomp reports as the instruction
// pointer of a call made there.
extern "C" char qvhost_raw_syscall_return[];
// The kernel wants the number in rax and the fourth argument in r10, as syscall overwrites rcx. So
// each argument moves down one place, and f, the seventh, comes from the stack. The result is the
// kernel's own, with errno untouched.
asm(R"(
    .text
    .globl qvhost_raw_syscall
    .type qvhost_raw_syscall, @function
qvhost_raw_syscall:
    mov %rdi, %rax
    mov %rsi, %rdi
    mov %rdx, %rsi
    mov %rcx, %rdx
    mov %r8, %r10
    mov %r9, %r8
    mov 8(%rsp), %r9
    syscall
    .globl qvhost_raw_syscall_return
qvhost_raw_syscall_return:
    ret
    .size qvhost_raw_syscall, . - qvhost_raw_syscall
)");

namespace {

// SIGSYS is blocked while this runs, and a second trap would then kill the process. So nothing
// here, Seen included, may make an ordinary system call.
void OnTrap(int, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* r = uc->uc_mcontext.gregs;
    const long nr = info->si_syscall;
    Seen(kSystemCall, static_cast<uintptr_t>(nr));
    // The saved rax becomes the result the interrupted code sees; a failure stays a negative error
    // number, which the libc wrapper turns into errno.
    r[REG_RAX] = qvhost_raw_syscall(nr, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
}

bool InstallTrap() {
    struct sigaction sa = {};
    sa.sa_sigaction = OnTrap;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    // The handler must be in place before the filter, since an unhandled SIGSYS ends the process.
    if (sigaction(SIGSYS, &sa, nullptr) != 0) return false;
    const uint64_t ip = reinterpret_cast<uint64_t>(qvhost_raw_syscall_return);
    const auto lo = static_cast<uint32_t>(ip), hi = static_cast<uint32_t>(ip >> 32);
    constexpr uint32_t kIpLo = offsetof(seccomp_data, instruction_pointer);
    // Jump counts start from the next instruction: another architecture skips 7 to ALLOW, and a
    // mismatch in the low half of the address skips 2 to TRAP. Recount them when adding a step.
    // Loads are 32 bits wide, so the address is compared in halves.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 7),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // The return from the handler itself.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 5, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpLo),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, lo, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpLo + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, hi, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // The kernel refuses a filter from an unprivileged thread without this.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

}  // namespace

bool WatchesSystemCalls() { return true; }

#else

namespace {
bool InstallTrap() { return true; }
}  // namespace
bool WatchesSystemCalls() { return false; }

#endif

bool AudioThread(const std::function<void()>& body) {
    // Written by the new thread and read only after join, so it needs no atomic.
    bool installed = false;
    // The filter binds this thread alone (and would bind threads it starts).
    std::thread t([&] {
        installed = InstallTrap();
        if (installed) body();
    });
    t.join();
    return installed;
}

}  // namespace qvhost::purity

using qvhost::purity::Seen;

// The heap and lock calls of the replaced functions (tests/support/interposition.cpp).
namespace qvtest::interposition {
void OnCall(Call call, const void* caller) {
    Seen(call == kAllocation ? qvhost::purity::kAlloc
         : call == kFree     ? qvhost::purity::kFree
                             : qvhost::purity::kLock,
         reinterpret_cast<uintptr_t>(caller));
}
// Only calls are counted here, so the block handed out does not matter.
void OnAllocated(void*, size_t) {}
}  // namespace qvtest::interposition
