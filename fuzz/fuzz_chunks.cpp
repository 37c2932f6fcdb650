// Arbitrary bytes into both state-chunk readers, on a table that holds a few
// assignments; afterwards the table must still save and load consistently.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/table.h"
#include "params/descriptors.h"
#include "tests/support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qvtest::TestHost host;
    host.Create(0, 2);
    host.Create(3, 4);
    host.Create(9, 2);
    // The first byte picks the reader: a slot, or -1 for all assignments.
    int32_t slot = data[0] % 3 == 0 ? -1 : static_cast<int32_t>(data[0] % 70);
    std::vector<uint8_t> chunk(data + 1, data + size);
    host.Load(slot, chunk);
    // Whatever was taken must be within range and save again without trouble.
    int32_t inUse = 0;
    for (const auto& s : qv::g_slot) {
        if (!s.InUse) continue;
        ++inUse;
        for (int32_t i = 0; i < qv::kParamCount; ++i)
            if (s.BaseParams.v[i] < 0 || s.BaseParams.v[i] > qv::ParamHighest(i)) __builtin_trap();
        if (s.KeySource < 0 || s.KeySource > qv::kKeySourceMax) __builtin_trap();
    }
    if (inUse != qv::g_table.AssignmentCount) __builtin_trap();
    std::vector<uint8_t> all = host.Save(-1);
    if (inUse > 0 && all.size() != 60u + 144u * static_cast<size_t>(inUse)) __builtin_trap();
    return 0;
}
