// Our own small window-system layer. The concepts are the usual ones of a
// desktop window system (window classes with a procedure, per-thread message
// queues, registered messages, synchronous send and post, cursor position,
// memory blocks, the module's own path), under our own names, so the plug-in
// reads like the window code it is. Two backends: platform/headless (Linux,
// in-memory windows, test hooks) and platform/win32 (thin real calls).
//
// Handles are 32-bit values so that they fit the host record's words.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pl {

using Wnd = uint32_t;        // window handle, 0 for none
using WParam = uintptr_t;
using LParam = intptr_t;
using Result = intptr_t;
using WndProc = Result (*)(Wnd, uint32_t msg, WParam, LParam);

// Window classes and windows.
bool RegisterClass(const char* name, WndProc proc);
bool UnregisterClass(const char* name);
Wnd CreateWindow(const char* className, const char* title, int32_t x, int32_t y, int32_t w, int32_t h,
                 Wnd owner);
bool DestroyWindow(Wnd w);
bool IsWindow(Wnd w);

// Messages.
uint32_t RegisterMessage(const char* name);  // the same name gives the same number, from 0xC000 on
Result SendMessage(Wnd w, uint32_t msg, WParam wp, LParam lp);
bool PostMessage(Wnd w, uint32_t msg, WParam wp, LParam lp);

// Input and screen.
void GetCursorPos(int32_t* x, int32_t* y);
void GetScreenSize(int32_t* w, int32_t* h);

// Memory: fixed blocks, and movable blocks that are locked to an address.
void* AllocFixed(size_t bytes);
void FreeFixed(void* p);
uint32_t AllocMovable(size_t bytes);  // 0 on failure
void* LockMovable(uint32_t h);
void UnlockMovable(uint32_t h);
void FreeMovable(uint32_t h);

// The full path of the library's own file; returns its length (0 if unknown).
uint32_t GetModulePath(char* buf, uint32_t cap);

}  // namespace pl
