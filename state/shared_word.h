// A word that more than one thread reads and writes without a lock: the
// host's thread and the audio path, the panel's thread, the drag and meter
// threads. Each read and each write is one whole relaxed atomic access, so a
// reader sees the old value or the new one, never a torn or invented one, and
// the compiler may neither split nor repeat it. Copies go word by word the
// same way. On the machines we build for this is an ordinary load or store.
#pragma once
#include <atomic>
#include <cstdint>

namespace qv {

template <typename T>
class SharedWord {
public:
    constexpr SharedWord() : raw_() {}
    constexpr SharedWord(T v) : raw_(v) {}
    SharedWord(const SharedWord& o) : raw_(o.Load()) {}
    SharedWord& operator=(const SharedWord& o) {
        Store(o.Load());
        return *this;
    }
    SharedWord& operator=(T v) {
        Store(v);
        return *this;
    }
    operator T() const { return Load(); }
    T Load() const { return std::atomic_ref<T>(const_cast<T&>(raw_)).load(std::memory_order_relaxed); }
    void Store(T v) { std::atomic_ref<T>(raw_).store(v, std::memory_order_relaxed); }
    // Read, then write: for words that one thread changes at a time.
    SharedWord& operator+=(T v) {
        Store(static_cast<T>(Load() + v));
        return *this;
    }
    SharedWord& operator-=(T v) {
        Store(static_cast<T>(Load() - v));
        return *this;
    }
    SharedWord& operator++() { return *this += 1; }
    SharedWord& operator--() { return *this -= 1; }

private:
    T raw_;
};

using SharedInt = SharedWord<int32_t>;
using SharedU32 = SharedWord<uint32_t>;

}  // namespace qv
