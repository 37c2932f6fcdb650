// The plug-in as a host sees it: a DLL loaded by path, its four functions
// taken by ordinal, and the record the host owns and hands to FxInit.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace winhost {

class Plugin {
public:
    // Loads the DLL and takes its exports; false with the reason in `why`.
    bool Load(const std::string& path, std::string* why);
    // FreeLibrary; false when the system refused.
    bool Unload();
    HMODULE Module() const { return dll_; }

    void Init(void* record) const { init_(record); }
    int32_t Handle(int32_t code) const { return handler_(code); }
    void Process(int32_t slot, void* buffer) const { process_(slot, buffer); }
    void ChangePosition() const { position_(); }

    // Addresses in record words: the address itself on 32-bit Windows; on
    // 64-bit the DLL's own token table, through the two functions it
    // exports for its hosts.
    uint32_t Word(const void* p) const;
    void* Address(uint32_t word) const;

private:
    using InitFn = void(WINAPI*)(void*);
    using HandlerFn = int32_t(WINAPI*)(int32_t);
    using ProcessFn = void(WINAPI*)(int32_t, void*);
    using PositionFn = void(WINAPI*)(void);
    using WordFn = uint32_t (*)(const void*);
    using AddressFn = void* (*)(uint32_t);

    HMODULE dll_ = nullptr;
    InitFn init_ = nullptr;
    HandlerFn handler_ = nullptr;
    ProcessFn process_ = nullptr;
    PositionFn position_ = nullptr;
    WordFn word_ = nullptr;
    AddressFn address_ = nullptr;
};

// The host's record: 32-bit little-endian words at the offsets of host/record.h.
class Record {
public:
    Record() { std::memset(bytes_, 0, sizeof bytes_); }
    int32_t Get(uint32_t off) const {
        int32_t v;
        std::memcpy(&v, bytes_ + off, 4);
        return v;
    }
    uint32_t GetU(uint32_t off) const { return static_cast<uint32_t>(Get(off)); }
    void Set(uint32_t off, int32_t v) { std::memcpy(bytes_ + off, &v, 4); }
    uint8_t* Bytes() { return bytes_; }

private:
    alignas(16) uint8_t bytes_[0x400];
};

}  // namespace winhost
