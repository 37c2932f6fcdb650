// The one kind of failure the tool reports: a message for the user, printed
// as a single line, and a non-zero exit.
#pragma once
#include <stdexcept>
#include <string>

namespace qvtool {

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Warnings go to standard error at once, prefixed with the tool's name.
void Warn(const std::string& text);
// Quiet mode for tests and the benchmark: warnings are dropped.
void SetQuiet(bool quiet);

}  // namespace qvtool
