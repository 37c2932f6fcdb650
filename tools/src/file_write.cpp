#include "file_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tool_error.h"

namespace qvtool {

void WriteWhole(const std::string& path, const std::function<bool(const std::string& temp)>& write) {
    const std::string temp = path + ".part" + std::to_string(getpid());
    if (!write(temp)) {
        std::remove(temp.c_str());
        throw ToolError("cannot write '" + path + "'");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(temp.c_str());
        throw ToolError("cannot write '" + path + "': " + why);
    }
}

void WriteWhole(const std::string& path, const void* data, size_t bytes) {
    WriteWhole(path, [&](const std::string& temp) {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        f.close();
        return static_cast<bool>(f);
    });
}

}  // namespace qvtool
