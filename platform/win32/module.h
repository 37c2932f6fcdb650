// The library's own module, kept by the load hook: resources, window classes
// and the module path are looked up in it.
#pragma once

namespace pl::win32 {
void SetModule(void* module);
}  // namespace pl::win32
