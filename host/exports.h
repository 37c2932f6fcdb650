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
#define QV_EXPORT __declspec(dllexport)
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
QV_EXPORT void QV_CALL FxInit(void* record);
QV_EXPORT int32_t QV_CALL FxMainHandler(int32_t code);
QV_EXPORT void QV_CALL FxProcessBuffer(int32_t slot, void* buffer);
QV_EXPORT void QV_CALL FxChangePosition(void);
}
