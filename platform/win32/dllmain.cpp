// The load hook: keep the module handle and report success; nothing else
// happens on attach or detach.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/win32/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) pl::win32::SetModule(module);
    return TRUE;
}
