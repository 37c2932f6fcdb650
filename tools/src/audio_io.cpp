#include "audio_io.h"

#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tool_error.h"

namespace qvtool {

namespace {

bool g_quiet = false;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Extension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot + 1));
}

// Sample format for an encoding, and whether that takes a conversion.
qv::SampleFormat FormatFor(int subtype, bool* converted, std::string* name) {
    switch (subtype) {
        case SF_FORMAT_PCM_16:
            *name = "16-bit PCM";
            *converted = false;
            return qv::SampleFormat::k16Bit;
        case SF_FORMAT_PCM_24:
            *name = "24-bit PCM";
            *converted = false;
            return qv::SampleFormat::k24Bit;
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: *name = "8-bit PCM"; break;
        case SF_FORMAT_PCM_32:
            *name = "32-bit PCM";
            *converted = true;
            return qv::SampleFormat::k24Bit;
        case SF_FORMAT_FLOAT:
            *name = "32-bit float";
            *converted = true;
            return qv::SampleFormat::k24Bit;
        case SF_FORMAT_DOUBLE:
            *name = "64-bit float";
            *converted = true;
            return qv::SampleFormat::k24Bit;
        default: *name = "compressed or 8-bit"; break;
    }
    // Everything of 16 bits or less (8-bit, mu-law, A-law, ADPCM, GSM) is nearer 16-bit.
    *converted = true;
    return qv::SampleFormat::k16Bit;
}

void Grow(int32_t*& buf, size_t& have, size_t want) {
    if (want <= have) return;
    std::free(buf);
    buf = static_cast<int32_t*>(std::malloc(want * sizeof(int32_t)));
    if (!buf) throw ToolError("out of memory");
    have = want;
}

// Whether a file's 24-bit PCM can be moved as its own bytes: a container
// that stores plain little-endian samples, on a machine of the same order.
bool LittleEndianPcm24(SNDFILE* sf, int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_24) return false;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_W64 && major != SF_FORMAT_RF64)
        return false;
    return sf_command(sf, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE;
}

// Three little-endian bytes per sample and the 24-bit values they hold,
// sign-extended to 32 bits. Loads and stores reach up to 4 bytes past the
// last sample: the stages keep spare bytes at their end.
constexpr size_t kSpareBytes = 4;

inline int32_t FromBytes24(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return static_cast<int32_t>(w << 8) >> 8;
}
inline int32_t Clip24(int32_t x) { return x < -0x800000 ? -0x800000 : x > 0x7FFFFF ? 0x7FFFFF : x; }

// n samples from 3n bytes.
void FromBytes24(const uint8_t* p, size_t n, int32_t* out) {
    size_t i = 0;
#ifdef __SSE2__
    // Four samples from two overlapping 8-byte loads: each 64-bit lane holds
    // two samples in its low six bytes, moved up into their 32-bit halves.
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    for (; i + 4 <= n; i += 4, p += 12) {
        const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 6)));
        const __m128i up =
            _mm_or_si128(_mm_and_si128(low, _mm_slli_epi32(x, 8)), _mm_andnot_si128(low, _mm_slli_epi64(x, 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_srai_epi32(up, 8));
    }
#endif
    for (; i < n; ++i, p += 3) out[i] = FromBytes24(p);
}

// n samples, each clipped to 24 bits, to 3n bytes.
void ToBytes24(const int32_t* v, size_t n, uint8_t* p) {
    size_t i = 0;
#ifdef __SSE2__
    // Four samples clipped, then packed: each 64-bit lane holds two of them
    // in its low six bytes; the two lanes are stored six bytes apart.
    const __m128i hi = _mm_set1_epi32(0x7FFFFF), lo = _mm_set1_epi32(-0x800000);
    const __m128i bits24 = _mm_set1_epi64x(0xFFFFFF), upper = _mm_set1_epi64x(0xFFFFFF000000LL);
    for (; i + 4 <= n; i += 4, p += 12) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i over = _mm_cmpgt_epi32(x, hi), under = _mm_cmpgt_epi32(lo, x);
        x = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(over, under), x),
                         _mm_or_si128(_mm_and_si128(over, hi), _mm_and_si128(under, lo)));
        const __m128i packed = _mm_or_si128(_mm_and_si128(x, bits24), _mm_and_si128(_mm_srli_epi64(x, 8), upper));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 6), _mm_unpackhi_epi64(packed, packed));
    }
#endif
    for (; i < n; ++i, p += 3) {
        const uint32_t w = static_cast<uint32_t>(Clip24(v[i]));
        std::memcpy(p, &w, 4);
    }
}

}  // namespace

void Warn(const std::string& text) {
    if (!g_quiet) std::cerr << "quorvanel: warning: " << text << "\n";
}
void SetQuiet(bool quiet) { g_quiet = quiet; }

int MajorTypeForName(const std::string& path) {
    std::string e = Extension(path);
    if (e == "wav" || e == "wave") return SF_FORMAT_WAV;
    if (e == "aif" || e == "aiff" || e == "aifc") return SF_FORMAT_AIFF;
    if (e == "flac") return SF_FORMAT_FLAC;
    if (e == "w64") return SF_FORMAT_W64;
    if (e == "caf") return SF_FORMAT_CAF;
    if (e == "au" || e == "snd") return SF_FORMAT_AU;
    return 0;
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw ToolError("cannot open '" + path + "': " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ToolError("cannot read '" + path + "': it is a directory");
    if (access(path.c_str(), R_OK) != 0) throw ToolError("cannot open '" + path + "': " + std::strerror(errno));
    if (st.st_size == 0) throw ToolError("'" + path + "' is empty");
    SF_INFO si{};
    sf_ = sf_open(path.c_str(), SFM_READ, &si);
    if (!sf_) throw ToolError("'" + path + "' is not an audio file libsndfile can read (" + sf_strerror(nullptr) + ")");
    if (si.channels < 1 || si.channels > 2) {
        sf_close(sf_);
        sf_ = nullptr;
        throw ToolError("'" + path + "' has " + std::to_string(si.channels) +
                        " channels; only mono and stereo files are supported");
    }
    if (si.frames <= 0) {
        sf_close(sf_);
        sf_ = nullptr;
        throw ToolError("'" + path + "' holds no audio frames");
    }
    if (si.samplerate <= 0 || si.samplerate > 384000) {
        sf_close(sf_);
        sf_ = nullptr;
        throw ToolError("'" + path + "' has an unsupported sample rate of " + std::to_string(si.samplerate) + " Hz");
    }
    info_.frames = si.frames;
    info_.sampleRate = static_cast<uint32_t>(si.samplerate);
    info_.channels = si.channels;
    info_.majorType = si.format & SF_FORMAT_TYPEMASK;
    info_.format = FormatFor(si.format & SF_FORMAT_SUBMASK, &info_.converted, &info_.encoding);
    bytes24_ = LittleEndianPcm24(sf_, si.format);
}

AudioReader::~AudioReader() {
    if (sf_) sf_close(sf_);
    std::free(scratch_);
}

void AudioReader::Seek(int64_t frame) {
    if (sf_seek(sf_, frame, SEEK_SET) < 0) throw ToolError("cannot seek in '" + path_ + "'");
    rawPos_ = rawFrames_ = 0;
}

void AudioReader::StageAs(Stage kind) {
    if (staged_ == kind) return;
    staged_ = kind;
    if (rawPos_ == rawFrames_) return;
    if (sf_seek(sf_, -static_cast<sf_count_t>(rawFrames_ - rawPos_), SEEK_CUR) < 0)
        throw ToolError("cannot seek in '" + path_ + "'");
    rawPos_ = rawFrames_ = 0;
}

size_t AudioReader::ReadBytes24(int32_t* stereo, size_t frames) {
    StageAs(Stage::kBytes24);
    const size_t ch = static_cast<size_t>(info_.channels);
    const size_t frameBytes = 3 * ch;
    if (byteStage_.empty()) byteStage_.resize(kStageFrames * frameBytes + kSpareBytes);
    size_t n = 0;
    while (n < frames) {
        if (rawPos_ == rawFrames_) {
            sf_count_t got = sf_read_raw(sf_, byteStage_.data(), static_cast<sf_count_t>(kStageFrames * frameBytes));
            if (got < 0) throw ToolError("read error in '" + path_ + "'");
            rawFrames_ = static_cast<size_t>(got) / frameBytes;
            rawPos_ = 0;
            if (rawFrames_ == 0) break;
        }
        const size_t take = std::min(frames - n, rawFrames_ - rawPos_);
        const uint8_t* src = byteStage_.data() + rawPos_ * frameBytes;
        int32_t* dst = stereo + 2 * n;
        if (ch == 1) {
            for (size_t i = 0; i < take; ++i) dst[2 * i] = dst[2 * i + 1] = FromBytes24(src + 3 * i);
        } else {
            FromBytes24(src, 2 * take, dst);
        }
        rawPos_ += take;
        n += take;
    }
    return n;
}

size_t AudioReader::ReadShort(int16_t* stereo, size_t frames) {
    StageAs(Stage::kShort);
    const size_t ch = static_cast<size_t>(info_.channels);
    if (shortStage_.empty()) shortStage_.resize(kStageFrames * ch);
    size_t n = 0;
    while (n < frames) {
        if (rawPos_ == rawFrames_) {
            sf_count_t got = sf_readf_short(sf_, shortStage_.data(), static_cast<sf_count_t>(kStageFrames));
            if (got < 0) throw ToolError("read error in '" + path_ + "'");
            rawFrames_ = static_cast<size_t>(got);
            rawPos_ = 0;
            if (rawFrames_ == 0) break;
        }
        const size_t take = std::min(frames - n, rawFrames_ - rawPos_);
        const int16_t* src = shortStage_.data() + rawPos_ * ch;
        int16_t* dst = stereo + 2 * n;
        if (ch == 1) {
            for (size_t i = 0; i < take; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
        } else {
            std::memcpy(dst, src, take * 2 * sizeof(int16_t));
        }
        rawPos_ += take;
        n += take;
    }
    return n;
}

template <>
size_t AudioReader::ReadFrames<int16_t>(int16_t* stereo, size_t frames) {
    if (!info_.converted && !qv::IsWide(info_.format)) return ReadShort(stereo, frames);
    // Through 32-bit values in the file's own scale, then to 16 bits.
    int32_t wide[2 * 1024];
    size_t n = 0;
    while (n < frames) {
        const size_t got = Read(wide, std::min<size_t>(1024, frames - n), info_.format);
        const int shift = qv::BitsOf(info_.format) - 16;
        for (size_t i = 0; i < 2 * got; ++i) stereo[2 * n + i] = static_cast<int16_t>(wide[i] >> shift);
        n += got;
        if (got == 0) break;
    }
    return n;
}

template <>
size_t AudioReader::ReadFrames<int32_t>(int32_t* stereo, size_t frames) {
    if (bytes24_) return ReadBytes24(stereo, frames);
    const size_t n = Read(stereo, frames, info_.format);
    if (!qv::IsWide(info_.format))
        for (size_t i = 0; i < 2 * n; ++i) stereo[i] *= 256;
    return n;
}

size_t AudioReader::Read(int32_t* stereo, size_t frames, qv::SampleFormat format) {
    StageAs(Stage::kInt);
    const int ch = info_.channels;
    size_t n;
    if (info_.converted) {
        // Other encodings come in as -1..1 and are rounded to the format's steps.
        if (dscratch_.size() < frames * static_cast<size_t>(ch)) dscratch_.resize(frames * static_cast<size_t>(ch));
        sf_count_t got = sf_readf_double(sf_, dscratch_.data(), static_cast<sf_count_t>(frames));
        if (got < 0) throw ToolError("read error in '" + path_ + "'");
        n = static_cast<size_t>(got);
        const double scale = static_cast<double>(qv::FullScaleOf(format)) + 1.0;
        const double hi = scale - 1;
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) {
                double v = std::nearbyint(dscratch_[i * static_cast<size_t>(ch) + static_cast<size_t>(c % ch)] * scale);
                stereo[2 * i + static_cast<size_t>(c)] = static_cast<int32_t>(std::clamp(v, -scale, hi));
            }
        return n;
    }
    // Native PCM comes through a staging block, so the file is read in large
    // pieces whatever the buffer size.
    const int shift = 32 - qv::BitsOf(format);
    n = 0;
    while (n < frames) {
        if (rawPos_ == rawFrames_) {
            Grow(scratch_, scratchFrames_, kStageFrames * static_cast<size_t>(ch));
            sf_count_t got = sf_readf_int(sf_, scratch_, static_cast<sf_count_t>(kStageFrames));
            if (got < 0) throw ToolError("read error in '" + path_ + "'");
            rawFrames_ = static_cast<size_t>(got);
            rawPos_ = 0;
            if (rawFrames_ == 0) break;
        }
        const size_t take = std::min(frames - n, rawFrames_ - rawPos_);
        const int32_t* src = scratch_ + rawPos_ * static_cast<size_t>(ch);
        int32_t* dst = stereo + 2 * n;
        if (ch == 1) {
            for (size_t i = 0; i < take; ++i) dst[2 * i] = dst[2 * i + 1] = src[i] >> shift;
        } else {
            for (size_t i = 0; i < 2 * take; ++i) dst[i] = src[i] >> shift;
        }
        rawPos_ += take;
        n += take;
    }
    return n;
}

AudioWriter::AudioWriter(const std::string& path, uint32_t sampleRate, int channels, qv::SampleFormat format,
                         int fallbackMajor)
    : path_(path), channels_(channels), format_(format) {
    int major = MajorTypeForName(path);
    if (!major) major = fallbackMajor ? fallbackMajor : SF_FORMAT_WAV;
    SF_INFO si{};
    si.samplerate = static_cast<int>(sampleRate);
    si.channels = channels;
    const int pcm = qv::IsWide(format) ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
    si.format = major | pcm;
    if (!sf_format_check(&si)) {
        si.format = SF_FORMAT_WAV | pcm;
        Warn("'" + path + "': that container cannot hold this format; writing WAV");
    }
    // The temporary name sits beside the target so the rename stays on one file system.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temp_ = dir + "." + base + ".part" + std::to_string(getpid());
    sf_ = sf_open(temp_.c_str(), SFM_WRITE, &si);
    if (!sf_) throw ToolError("cannot write '" + path + "': " + sf_strerror(nullptr));
    bytes24_ = LittleEndianPcm24(sf_, si.format);
}

void AudioWriter::StageAs(Stage kind) {
    if (kind_ == kind) return;
    Flush();
    kind_ = kind;
}

AudioWriter::~AudioWriter() {
    if (!committed_) {
        if (sf_) sf_close(sf_);
        std::remove(temp_.c_str());
    }
    std::free(scratch_);
}

void AudioWriter::Write(const int16_t* stereo, size_t frames) {
    if (qv::IsWide(format_)) {
        // Not a 16-bit file: through the 32-bit path, scaled to its format.
        int32_t wide[2 * 1024];
        while (frames > 0) {
            const size_t take = std::min<size_t>(frames, 1024);
            for (size_t i = 0; i < 2 * take; ++i) wide[i] = static_cast<int32_t>(stereo[i]) * 256;
            Write(wide, take);
            stereo += 2 * take;
            frames -= take;
        }
        return;
    }
    StageAs(Stage::kShort);
    const size_t ch = static_cast<size_t>(channels_);
    if (shortStage_.empty()) shortStage_.resize(kStageFrames * ch);
    while (frames > 0) {
        const size_t take = std::min(frames, kStageFrames - staged_);
        int16_t* dst = shortStage_.data() + staged_ * ch;
        if (ch == 1) {
            for (size_t i = 0; i < take; ++i)
                dst[i] = static_cast<int16_t>((int32_t{stereo[2 * i]} + int32_t{stereo[2 * i + 1]}) >> 1);
        } else {
            std::memcpy(dst, stereo, take * 2 * sizeof(int16_t));
        }
        staged_ += take;
        stereo += 2 * take;
        frames -= take;
        if (staged_ == kStageFrames) Flush();
    }
}

void AudioWriter::Write(const int32_t* stereo, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    if (bytes24_) {
        // Clipped to 24 bits and stored as the file's own bytes.
        StageAs(Stage::kBytes24);
        if (byteStage_.empty()) byteStage_.resize(kStageFrames * 3 * ch + kSpareBytes);
        while (frames > 0) {
            const size_t take = std::min(frames, kStageFrames - staged_);
            uint8_t* dst = byteStage_.data() + staged_ * 3 * ch;
            if (ch == 1) {
                int32_t mean[256];
                for (size_t done = 0; done < take;) {
                    const size_t k = std::min<size_t>(256, take - done);
                    for (size_t i = 0; i < k; ++i)
                        mean[i] =
                            static_cast<int32_t>((int64_t{stereo[2 * (done + i)]} + stereo[2 * (done + i) + 1]) >> 1);
                    ToBytes24(mean, k, dst + 3 * done);
                    done += k;
                }
            } else {
                ToBytes24(stereo, 2 * take, dst);
            }
            staged_ += take;
            stereo += 2 * take;
            frames -= take;
            if (staged_ == kStageFrames) Flush();
        }
        return;
    }
    StageAs(Stage::kInt);
    Grow(scratch_, scratchFrames_, kStageFrames * ch);
    const int shift = 32 - qv::BitsOf(format_);
    auto put = [&](int32_t v) {
        if (qv::IsWide(format_))
            v = std::clamp<int32_t>(v, -0x800000, 0x7FFFFF);
        else
            v = static_cast<int16_t>(v);
        return static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
    };
    while (frames > 0) {
        const size_t take = std::min(frames, kStageFrames - staged_);
        int32_t* dst = scratch_ + staged_ * ch;
        if (ch == 1) {
            for (size_t i = 0; i < take; ++i)
                dst[i] = put(static_cast<int32_t>((static_cast<int64_t>(stereo[2 * i]) + stereo[2 * i + 1]) >> 1));
        } else {
            for (size_t i = 0; i < 2 * take; ++i) dst[i] = put(stereo[i]);
        }
        staged_ += take;
        stereo += 2 * take;
        frames -= take;
        if (staged_ == kStageFrames) Flush();
    }
}

void AudioWriter::Flush() {
    if (staged_ == 0) return;
    const sf_count_t n = static_cast<sf_count_t>(staged_);
    bool ok;
    if (kind_ == Stage::kShort) {
        ok = sf_writef_short(sf_, shortStage_.data(), n) == n;
    } else if (kind_ == Stage::kBytes24) {
        const sf_count_t bytes = n * 3 * channels_;
        ok = sf_write_raw(sf_, byteStage_.data(), bytes) == bytes;
    } else {
        ok = sf_writef_int(sf_, scratch_, n) == n;
    }
    if (!ok) throw ToolError("cannot write '" + path_ + "': " + sf_strerror(sf_));
    staged_ = 0;
}

void AudioWriter::Commit() {
    if (committed_) return;
    Flush();
    int rc = sf_close(sf_);
    sf_ = nullptr;
    if (rc != 0) throw ToolError("cannot finish '" + path_ + "'");
    if (std::rename(temp_.c_str(), path_.c_str()) != 0)
        throw ToolError("cannot write '" + path_ + "': " + std::strerror(errno));
    committed_ = true;
}

}  // namespace qvtool
