// An assignment's settings as the tool handles them: the parameter set and
// the key source, read and written as the single-assignment state chunk the
// plug-in saves (version 3, 168 bytes), and edited by the panel's labels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "params/chunks.h"

namespace qvtool {

// The parameter set and the key source (defaults until set).
using Preset = qv::SavedValues;

constexpr size_t kPresetBytes = qv::kSingleChunkBytes;

// The chunk for a preset (tag, the words, eleven reserved -1 words).
std::vector<uint8_t> PresetToChunk(const Preset& s);
// A chunk of version 1, 2 or 3; a ToolError names `what` (the file) and the fault.
Preset PresetFromChunk(const std::vector<uint8_t>& chunk, const std::string& what);
Preset ReadPresetFile(const std::string& path);
// Written to a temporary name and renamed.
void WritePresetFile(const std::string& path, const std::vector<uint8_t>& chunk);

// One `name=value` edit with the panel's labels and units, applied with the
// panel's coupling rules. A ToolError names the option for an unknown name,
// a value that is not understood or one outside the slot's range.
void ApplySetting(Preset& s, const std::string& assignment);

// The names and what each takes, for --help and `preset show`.
std::string SettingNamesHelp();
// Every slot with its name, its box text and its index, one per line.
std::string DescribePreset(const Preset& s);

}  // namespace qvtool
