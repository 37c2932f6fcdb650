// The library's own module, kept by the load hook: resources, window classes
// and the module path are looked up in it.
#pragma once

namespace pl::win32 {
void SetModule(void* module);
// The module that holds `address` (a plug-in's own code), null if none does.
void* ModuleOfAddress(const void* address);
}  // namespace pl::win32
