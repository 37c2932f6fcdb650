// Files the tool writes are written whole or not at all: the bytes go to a
// temporary file beside the target (its name and this process's id), which
// then takes the target's name; on any failure the temporary file goes and
// the target is as it was.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace qvtool {

// `write` fills the temporary file named by its argument; false from it, or
// a failed rename, is a ToolError naming `path`.
void WriteWhole(const std::string& path, const std::function<bool(const std::string& temp)>& write);
// The same for bytes or text already in memory.
void WriteWhole(const std::string& path, const void* data, size_t bytes);
inline void WriteWhole(const std::string& path, const std::string& text) { WriteWhole(path, text.data(), text.size()); }

}  // namespace qvtool
