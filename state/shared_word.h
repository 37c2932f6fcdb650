// A word that more than one thread reads and writes without a lock: the
// host's thread and the audio path, the panel's thread, the drag and meter
// threads. Each read and each write is one whole relaxed atomic access, so a
// reader sees the old value or the new one, never a torn or invented one, and
// the compiler may neither split nor repeat it. Copies go word by word the
// same way. On the machines we build for this is an ordinary load or store.
//
// Relaxed accesses order nothing around them. Where one word announces
// others (a meter reading's position announces its width, the panel's window
// handle the rest of its opening, a drag that starts its anchor and its
// edit), the writer stores it last with StoreRelease and the reader loads it
// first with LoadAcquire: a reader that sees the new value then also sees
// every word the writer wrote before it. Each such use says what it announces.
//
// Every word that two threads touch is one of these. The one exception is
// the host's record (host/record.h): it is the host's memory, not ours.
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
    T Load() const { return Ref().load(std::memory_order_relaxed); }
    void Store(T v) { Ref().store(v, std::memory_order_relaxed); }
    // The ordered forms, for a word that announces others (above).
    T LoadAcquire() const { return Ref().load(std::memory_order_acquire); }
    void StoreRelease(T v) { Ref().store(v, std::memory_order_release); }
    // For a cursor that two threads move: replaces the word with `desired`
    // if it still holds `expected` (true), else loads it into `expected`.
    // Acquire and release both ways, so each thread's reads of what the
    // cursor covers come before the other's writes past it.
    bool CompareExchange(T& expected, T desired) {
        return Ref().compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
    }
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
    std::atomic_ref<T> Ref() const { return std::atomic_ref<T>(const_cast<T&>(raw_)); }
    alignas(std::atomic_ref<T>::required_alignment) T raw_;
};

using SharedInt = SharedWord<int32_t>;
using SharedU32 = SharedWord<uint32_t>;
// The layouts that hold shared words (the meter ring, the slot table) count
// on a shared word taking the room of a plain one.
static_assert(sizeof(SharedInt) == sizeof(int32_t) && sizeof(SharedU32) == sizeof(uint32_t));

}  // namespace qv
