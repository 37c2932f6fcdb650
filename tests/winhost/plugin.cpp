#include "plugin.h"

namespace winhost {

namespace {

FARPROC Ordinal(HMODULE dll, WORD n) { return GetProcAddress(dll, MAKEINTRESOURCEA(n)); }

}  // namespace

bool Plugin::Load(const std::string& path, std::string* why) {
    dll_ = LoadLibraryA(path.c_str());
    if (!dll_) {
        *why = "LoadLibrary(\"" + path + "\") failed with error " + std::to_string(GetLastError());
        return false;
    }
    init_ = reinterpret_cast<InitFn>(reinterpret_cast<void*>(Ordinal(dll_, 10)));
    handler_ = reinterpret_cast<HandlerFn>(reinterpret_cast<void*>(Ordinal(dll_, 20)));
    process_ = reinterpret_cast<ProcessFn>(reinterpret_cast<void*>(Ordinal(dll_, 30)));
    position_ = reinterpret_cast<PositionFn>(reinterpret_cast<void*>(Ordinal(dll_, 40)));
    if (!init_ || !handler_ || !process_ || !position_) {
        *why = "the DLL lacks one of the ordinals 10, 20, 30, 40";
        return false;
    }
#ifdef _WIN64
    word_ = reinterpret_cast<WordFn>(reinterpret_cast<void*>(GetProcAddress(dll_, "QvWordFromAddress")));
    address_ = reinterpret_cast<AddressFn>(reinterpret_cast<void*>(GetProcAddress(dll_, "QvAddressFromWord")));
    if (!word_ || !address_) {
        *why = "the 64-bit DLL does not export QvWordFromAddress and QvAddressFromWord";
        return false;
    }
#endif
    return true;
}

bool Plugin::Unload() {
    if (!dll_) return true;
    BOOL ok = FreeLibrary(dll_);
    dll_ = nullptr;
    return ok != 0;
}

uint32_t Plugin::Word(const void* p) const {
#ifdef _WIN64
    return word_(p);
#else
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
#endif
}

void* Plugin::Address(uint32_t word) const {
#ifdef _WIN64
    return address_(word);
#else
    return reinterpret_cast<void*>(static_cast<uintptr_t>(word));
#endif
}

}  // namespace winhost
