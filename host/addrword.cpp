#include "host/addrword.h"

#include <cstddef>
#include <mutex>

namespace qv {

#if UINTPTR_MAX == 0xFFFFFFFFu

uint32_t WordFromAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
void* AddressFromWord(uint32_t w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

#else

namespace {
// Tokens are kTokenBase + index. The table is reused round-robin: an address
// lives in a word only for a synchronous host command or, for the key buffer,
// for one pass, and it is looked up again before it is handed out again.
constexpr uint32_t kTokenBase = 0x51000000u;
constexpr size_t kTokens = 4096;
const void* g_tokens[kTokens];
size_t g_nextToken = 0;
std::mutex g_tokenLock;  // the meter thread and the host thread both hand out addresses
}  // namespace

uint32_t WordFromAddress(const void* p) {
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> hold(g_tokenLock);
    for (size_t i = 0; i < kTokens; ++i)
        if (g_tokens[i] == p) return kTokenBase + static_cast<uint32_t>(i);
    size_t i = g_nextToken;
    g_nextToken = (g_nextToken + 1) % kTokens;
    g_tokens[i] = p;
    return kTokenBase + static_cast<uint32_t>(i);
}

void* AddressFromWord(uint32_t w) {
    if (w < kTokenBase || w >= kTokenBase + kTokens) return nullptr;
    std::lock_guard<std::mutex> hold(g_tokenLock);
    return const_cast<void*>(g_tokens[w - kTokenBase]);
}

#endif

}  // namespace qv
