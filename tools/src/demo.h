// The demonstration: a short multitrack session synthesised here (a voice
// with pauses, a music bed, drums), run through every job of the tool, with
// an index of what each output file shows.
#pragma once
#include <string>

namespace qvtool {

// Writes everything into `dir`; returns the index file's path.
std::string RunDemo(const std::string& dir, double seconds);

}  // namespace qvtool
