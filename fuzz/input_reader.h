// A fuzz input read front to back: bytes, big-endian words and the small
// arguments that most handler codes and positions want. Past its end every
// byte reads as 0.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvfuzz {

struct InputReader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int32_t Word() {
        int32_t v = 0;
        for (int i = 0; i < 4; ++i) v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8 | Byte());
        return v;
    }
    // Small values are the interesting ones most of the time: a first byte
    // below smallBelow gives -2..77, one below scaledBelow the next byte
    // times scale, any other a whole word.
    int32_t Arg(uint8_t smallBelow, uint8_t scaledBelow, int32_t scale) {
        uint8_t kind = Byte();
        if (kind < smallBelow) return static_cast<int32_t>(kind % 80) - 2;
        if (kind < scaledBelow) return static_cast<int32_t>(Byte()) * scale;
        return Word();
    }
};

}  // namespace qvfuzz
