// clap_wav: the file chores of the render test.
//
//   clap_wav to24 INPUT OUTPUT [GAIN]
//       INPUT as a 24-bit PCM WAV: each word times GAIN (default 1, which
//       shifts 16-bit words up exactly), nearest; a gain below 1 fills the
//       low bits as real 24-bit material has them
//   clap_wav compare A B [--skip-a N]
//       frame i + N of A against frame i of B, for every frame of B, as
//       24-bit words (a float sample's word is x * 2^23, nearest); A must
//       hold them all. Prints what it compared; exit 1 on any difference.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Words {
    std::vector<int32_t> w;  // interleaved 24-bit words
    int channels = 0, rate = 0;
    size_t frames = 0;
};

Words Read(const std::string& path) {
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "clap_wav: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(2);
    }
    Words r;
    r.channels = info.channels;
    r.rate = info.samplerate;
    r.frames = static_cast<size_t>(info.frames);
    r.w.resize(r.frames * info.channels);
    const int sub = info.format & SF_FORMAT_SUBMASK;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
        std::vector<double> x(r.w.size());
        sf_readf_double(f, x.data(), info.frames);
        for (size_t i = 0; i < x.size(); ++i)
            r.w[i] = static_cast<int32_t>(std::clamp(std::nearbyint(x[i] * 8388608.0), -8388608.0, 8388607.0));
    } else {
        std::vector<int> x(r.w.size());
        sf_readf_int(f, x.data(), info.frames);
        for (size_t i = 0; i < x.size(); ++i) r.w[i] = x[i] >> 8;
    }
    sf_close(f);
    return r;
}

int To24(const std::string& in, const std::string& out, double gain) {
    Words r = Read(in);
    for (int32_t& w : r.w) w = static_cast<int32_t>(std::clamp(std::nearbyint(w * gain), -8388608.0, 8388607.0));
    SF_INFO info = {};
    info.channels = r.channels;
    info.samplerate = r.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "clap_wav: cannot write %s: %s\n", out.c_str(), sf_strerror(nullptr));
        return 2;
    }
    std::vector<int> x(r.w.size());
    for (size_t i = 0; i < x.size(); ++i) x[i] = r.w[i] * 256;
    sf_writef_int(f, x.data(), static_cast<sf_count_t>(r.frames));
    sf_close(f);
    return 0;
}

int Compare(const std::string& pathA, const std::string& pathB, size_t skip) {
    const Words a = Read(pathA), b = Read(pathB);
    if (a.channels != b.channels || a.rate != b.rate) {
        std::printf("%s and %s differ in channels or rate\n", pathA.c_str(), pathB.c_str());
        return 1;
    }
    if (a.frames < skip + b.frames) {
        std::printf("%s holds %zu frames, fewer than %zu + %zu\n", pathA.c_str(), a.frames, skip, b.frames);
        return 1;
    }
    const size_t c = static_cast<size_t>(b.channels);
    size_t differ = 0, first = 0, nonzero = 0;
    for (size_t i = 0; i < b.frames * c; ++i) {
        const int32_t x = a.w[skip * c + i], y = b.w[i];
        nonzero += y != 0;
        if (x != y && differ++ == 0) first = i;
    }
    if (nonzero == 0) {
        std::printf("%s is silence: nothing to compare\n", pathB.c_str());
        return 1;
    }
    if (differ != 0) {
        std::printf("%zu of %zu samples differ; the first at frame %zu channel %zu: %d against %d\n", differ,
                    b.frames * c, first / c, first % c, a.w[skip * c + first], b.w[first]);
        return 1;
    }
    std::printf(
        "%zu frames x %zu channels = %zu samples identical as 24-bit words (%zu of them nonzero), %s from "
        "frame %zu against %s\n",
        b.frames, c, b.frames * c, nonzero, pathA.c_str(), skip, pathB.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "to24")
        return To24(args[1], args[2], args.size() == 4 ? std::stod(args[3]) : 1.0);
    if ((args.size() == 3 || (args.size() == 5 && args[3] == "--skip-a")) && args[0] == "compare")
        return Compare(args[1], args[2], args.size() == 5 ? std::stoul(args[4]) : 0);
    std::fprintf(stderr, "usage: clap_wav to24 INPUT OUTPUT [GAIN]\n       clap_wav compare A B [--skip-a N]\n");
    return 2;
}
