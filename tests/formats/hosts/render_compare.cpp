// Compares a render of one of today's hosts with the tool's 24-bit render:
//   render_compare REFERENCE OUTPUT LATENCY
// Every sample of REFERENCE (a 24-bit file of the tool) against the sample
// LATENCY frames later in OUTPUT (a float or 24-bit file of the host), as
// 24-bit integers: a float sample must be exactly the word / 2^23. Prints
// one line and exits 0 only when all are equal.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Every sample of a file as a 24-bit word; false when a float sample is no word.
bool ReadWords(const char* path, std::vector<int64_t>& words, SF_INFO& info) {
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "render_compare: cannot open %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    const size_t n = static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels);
    words.resize(n);
    const int sub = info.format & SF_FORMAT_SUBMASK;
    bool exact = true;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
        std::vector<double> v(n);
        sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
        sf_read_double(f, v.data(), static_cast<sf_count_t>(n));
        for (size_t i = 0; i < n; ++i) {
            const double w = v[i] * 8388608.0;
            words[i] = static_cast<int64_t>(std::llround(w));
            exact = exact && static_cast<double>(words[i]) == w;
        }
    } else {
        std::vector<int> v(n);
        sf_read_int(f, v.data(), static_cast<sf_count_t>(n));
        for (size_t i = 0; i < n; ++i) words[i] = v[i] / 256;  // 24-bit words, left-justified by libsndfile
    }
    sf_close(f);
    if (!exact) std::fprintf(stderr, "render_compare: %s holds samples that are no 24-bit word\n", path);
    return exact;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_compare REFERENCE OUTPUT LATENCY\n");
        return 2;
    }
    const long latency = std::atol(argv[3]);
    std::vector<int64_t> ref, out;
    SF_INFO ri{}, oi{};
    if (!ReadWords(argv[1], ref, ri) || !ReadWords(argv[2], out, oi)) return 1;
    if (ri.channels != oi.channels) {
        std::fprintf(stderr, "render_compare: %d channels against %d\n", ri.channels, oi.channels);
        return 1;
    }
    const long frames = ri.frames, have = oi.frames - latency;
    if (have < frames) {
        std::printf("%s: %ld frames, %ld after the latency: too short\n", argv[2], static_cast<long>(oi.frames), have);
        return 1;
    }
    long differ = 0, first = -1, frameDiffer = 0, largest = 0;
    for (long f = 0; f < frames; ++f) {
        bool frameDiffers = false;
        for (long c = 0; c < ri.channels; ++c) {
            const long i = f * ri.channels + c;
            const int64_t d = ref[static_cast<size_t>(i)] - out[static_cast<size_t>(i + latency * ri.channels)];
            if (d == 0) continue;
            if (first < 0) first = f;
            ++differ;
            frameDiffers = true;
            const long m = static_cast<long>(d < 0 ? -d : d);
            largest = m > largest ? m : largest;
        }
        frameDiffer += frameDiffers ? 1 : 0;
    }
    std::printf("%s: %ld frames compared, %ld samples differ", argv[2], frames, differ);
    if (differ)
        std::printf(" in %ld frames (the first at frame %ld, the largest by %.4g of full scale)", frameDiffer, first,
                    static_cast<double>(largest) / 8388608.0);
    std::printf("\n");
    return differ == 0 ? 0 : 1;
}
