// The four functions the host calls. Plain C names; on 32-bit Windows they
// use the standard call convention, and the .def file gives their ordinals.
#pragma once
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define QV_CALL __stdcall
#else
#define QV_CALL
#endif

#if defined(_WIN32)
#define QV_EXPORT  // the DLL's .def file names the exports and their ordinals
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
QV_EXPORT void QV_CALL FxInit(void* record);
QV_EXPORT int32_t QV_CALL FxMainHandler(int32_t code);
QV_EXPORT void QV_CALL FxProcessBuffer(int32_t slot, void* buffer);
QV_EXPORT void QV_CALL FxChangePosition(void);

#if UINTPTR_MAX != 0xFFFFFFFFu
// 64-bit builds only: record words that carry addresses hold tokens there, so
// a host that loads the library asks it for the word of an address and back.
QV_EXPORT uint32_t QvWordFromAddress(const void* p);
QV_EXPORT void* QvAddressFromWord(uint32_t w);
#endif
}
