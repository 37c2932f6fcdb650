// Test hooks of the headless backend: what a test sets up in place of a
// desktop (cursor position, screen size, the module path, memory that runs
// out) and what it reads back.
#pragma once
#include <cstdint>

namespace pl::hooks {

void SetCursorPos(int32_t x, int32_t y);
void SetScreenSize(int32_t w, int32_t h);
void SetModulePath(const char* path);
// After `after` more allocations (fixed or movable) succeed, the next n fail;
// n = -1 makes every one fail from then on, n = 0 none.
void FailAllocations(int32_t n, int32_t after = 0);
// Live counts, to show that nothing is left behind.
int32_t LiveMovableBlocks();
int32_t LiveFixedBlocks();
int32_t LiveWindows();
int32_t RegisteredClasses();

}  // namespace pl::hooks
