// The native half of the Wine scenario's byte comparison: the real-time pass
// of the Windows test host (the same input, buffer sizes, key and settings)
// through the native build. Writes every byte the plug-in left in each
// buffer, in order, as the Windows host does.
//   winhost_reference SLOT_A_CHUNK SLOT_B_CHUNK OUT_A16 OUT_B24
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenario_audio.h"
#include "tool_host.h"

namespace {

// An empty file yields an empty vector; only a file that cannot be opened throws, and main turns
// that into exit code 1.
std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error(std::string("cannot open ") + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace winhost;
    if (argc != 5) {
        std::fprintf(stderr, "usage: winhost_reference SLOT_A_CHUNK SLOT_B_CHUNK OUT_A16 OUT_B24\n");
        return 2;
    }
    try {
        qvtool::ToolHost host(kSampleRate, kMaxFrames);
        struct Track {
            int32_t slot, format, channel, key;
            // buf is the working buffer that Process changes in place; out collects what each call
            // left there. The key of -1 stands until Start supplies one.
            std::vector<uint8_t> buf, out;
        } tracks[2] = {{host.Create(kChannelA, 2), 2, kChannelA, -1, {}, {}},
                       {host.Create(kChannelB, 4), 4, kChannelB, -1, {}, {}}};
        for (int i = 0; i < 2; ++i) {
            Track& t = tracks[i];
            if (t.slot < 0 || !host.Load(t.slot, ReadFile(argv[1 + i])))
                throw std::runtime_error(std::string("the plug-in refused ") + argv[1 + i]);
            // Eight bytes is the larger of the two frame sizes, so the same allocation serves both
            // formats, with room for kHeldFrames beyond kMaxFrames.
            t.buf.resize((kMaxFrames + kHeldFrames) * 8);
        }
        // Both slots are loaded before either is started.
        for (Track& t : tracks) t.key = host.Start(t.slot, t.format, 1);
        uint32_t position = 0;
        // The last buffer is not cut short, so position may end beyond kPassFrames; the summary
        // prints the real count.
        for (uint32_t cycle = 0; position < kPassFrames; ++cycle) {
            const uint32_t n = PassBufferFrames(cycle);
            for (Track& t : tracks) {
                // The key input has to be in place before this track's Process call. A negative
                // key means there is none to fill.
                if (t.key >= 0) FillChannel(t.key, t.format, position, n, host.KeyBuffer());
                FillChannel(t.channel, t.format, position, n, t.buf.data());
                // For 100 frames this is 400 bytes in format 2 and 800 in format 4.
                const uint32_t bytes = n * (t.format == 4 ? 8u : 4u);
                const uint32_t left = host.Process(t.slot, t.buf.data(), bytes, t.format, position);
                // Process reports how many bytes it left, which need not equal the input size, so
                // only that prefix is kept.
                t.out.insert(t.out.end(), t.buf.begin(), t.buf.begin() + left);
            }
            // Position advances after both tracks have run, so they share the same start position,
            // and Tick receives the end of the buffer.
            position += n;
            host.Tick(position);
        }
        // Output is gathered only in the loop above; stopping adds nothing to out.
        for (Track& t : tracks) host.Stop(t.slot);
        WriteFile(argv[3], tracks[0].out);
        WriteFile(argv[4], tracks[1].out);
        std::printf("native pass: %u frames in, %zu frames out of A, %zu of B\n", position, tracks[0].out.size() / 4,
                    tracks[1].out.size() / 8);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "winhost_reference: %s\n", e.what());
        return 1;
    }
    return 0;
}
