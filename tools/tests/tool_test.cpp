// End-to-end tests of the quorvanel tool: the binary runs on small generated
// files, and its results are checked against the exports driven directly
// and against cases whose answer is known.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <dirent.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace {

struct Audio {
    std::vector<int32_t> s;  // interleaved, native scale (16- or 24-bit values)
    int channels = 2;
    int64_t Frames() const { return static_cast<int64_t>(s.size()) / channels; }
};

struct Result {
    int status;
    std::string out, err;
};

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvtoolXXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string P(const std::string& name) const { return dir_ + "/" + name; }

    Result Run(const std::string& args) {
        const std::string out = P("stdout.txt"), err = P("stderr.txt");
        int rc = std::system((std::string(QV_TOOL_EXE) + " " + args + " >'" + out + "' 2>'" + err + "'").c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
    }

    static std::string Slurp(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    // Files in the folder other than the ones the test made itself.
    std::vector<std::string> Leftovers(const std::vector<std::string>& known) const {
        std::vector<std::string> extra;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == ".." || n == "stdout.txt" || n == "stderr.txt") continue;
            bool k = false;
            for (const auto& x : known) k |= x == n;
            if (!k) extra.push_back(n);
        }
        closedir(d);
        return extra;
    }

    void WriteAudio(const std::string& name, const Audio& a, int format, int rate = 44100, int subtype = 0,
                    int major = SF_FORMAT_WAV) {
        SF_INFO si{};
        si.samplerate = rate;
        si.channels = a.channels;
        si.format = major | (subtype ? subtype : format == 4 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        SNDFILE* f = sf_open(P(name).c_str(), SFM_WRITE, &si);
        ASSERT_NE(f, nullptr);
        if (subtype == SF_FORMAT_FLOAT) {
            std::vector<double> d(a.s.size());
            for (size_t i = 0; i < d.size(); ++i) d[i] = a.s[i] / (format == 4 ? 8388608.0 : 32768.0);
            sf_writef_double(f, d.data(), a.Frames());
            sf_close(f);
            return;
        }
        std::vector<int32_t> w(a.s.size());
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = static_cast<int32_t>(static_cast<uint32_t>(a.s[i]) << (format == 4 ? 8 : 16));
        sf_writef_int(f, w.data(), a.Frames());
        sf_close(f);
    }

    Audio ReadAudio(const std::string& name, int* format = nullptr) {
        SF_INFO si{};
        SNDFILE* f = sf_open(P(name).c_str(), SFM_READ, &si);
        Audio a;
        if (!f) {
            ADD_FAILURE() << "cannot open " << name;
            return a;
        }
        const int sub = si.format & SF_FORMAT_SUBMASK;
        const int shift = sub == SF_FORMAT_PCM_24 ? 8 : 16;
        if (format) *format = sub == SF_FORMAT_PCM_24 ? 4 : 2;
        a.channels = si.channels;
        a.s.resize(static_cast<size_t>(si.frames * si.channels));
        sf_readf_int(f, a.s.data(), si.frames);
        for (auto& v : a.s) v >>= shift;
        sf_close(f);
        return a;
    }

    std::vector<uint8_t> Bytes(const std::string& name) {
        std::string s = Slurp(P(name));
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    std::string dir_;
};

// Tone bursts with quiet gaps, ending in more than a limiter's hold of zeros.
Audio Bursts(int64_t frames, double fullScale, double loud = 0.9, double quiet = 0.002, double hz = 441) {
    Audio a;
    a.s.resize(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames - 1500; ++i) {
        const double t = i / 44100.0;
        const double amp = std::fmod(t, 0.5) < 0.25 ? loud : quiet;
        a.s[2 * i] = static_cast<int32_t>(std::lround(amp * fullScale * std::sin(2 * M_PI * hz * t)));
        a.s[2 * i + 1] = static_cast<int32_t>(std::lround(0.7 * amp * fullScale * std::sin(2 * M_PI * hz * 1.5 * t)));
    }
    return a;
}

// The exports driven directly: one assignment, the chunk loaded, a real-time
// pass in buffers of n frames, zero buffers after the end until the limiter
// has let go of everything.
template <typename S>
std::vector<int32_t> DirectRender(const Audio& in, int format, const std::vector<uint8_t>& chunk, uint32_t n) {
    qvtest::HostOptions o;
    o.bufferCapacity = n * 8;
    qvtest::TestHost h(o);
    const int32_t slot = h.Create(0, format);
    EXPECT_EQ(h.Load(slot, chunk), 0);
    h.Start(slot, format, 1);
    std::vector<int32_t> out;
    for (int64_t pos = 0; static_cast<int64_t>(out.size()) < 2 * in.Frames(); pos += n) {
        std::vector<S> buf(2 * n, 0);
        for (int64_t i = 0; i < 2 * static_cast<int64_t>(n) && 2 * pos + i < static_cast<int64_t>(in.s.size()); ++i)
            buf[static_cast<size_t>(i)] = static_cast<S>(in.s[static_cast<size_t>(2 * pos + i)]);
        h.Process(slot, buf, static_cast<uint32_t>(pos));
        out.insert(out.end(), buf.begin(), buf.end());
    }
    h.Stop(slot);
    out.resize(in.s.size());
    return out;
}

// --- render ---

TEST_F(ToolTest, RenderMatchesTheExportsDrivenDirectly) {
    struct Case {
        int format;
        const char* sets;
        uint32_t buffer;
    } cases[] = {
        {2, "--set gate.on=on --set gate.threshold=-30dB --set gate.release=.100", 1024},
        {4, "--set comp.on=on --set comp.threshold=-20dB --set comp.ratio=8 --set comp.attack=5ms", 1024},
        {2, "--set limit=40% --set normalize=98%", 333},
        {4, "--set limit=60% --set out.level=-6dB --set gate.on=on --set gate.threshold=-50dB", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets);
        const double fs = c.format == 4 ? 8388607.0 : 32767.0;
        Audio in = Bursts(3 * 44100 + 17, fs);
        WriteAudio("in.wav", in, c.format);
        ASSERT_EQ(Run("preset create " + P("p.qvp") + " " + c.sets).status, 0);
        Result r = Run("render " + P("in.wav") + " -o " + P("out.wav") + " --preset " + P("p.qvp") + " --buffer " +
                       std::to_string(c.buffer));
        ASSERT_EQ(r.status, 0) << r.err;
        int fmt = 0;
        Audio out = ReadAudio("out.wav", &fmt);
        EXPECT_EQ(fmt, c.format);
        ASSERT_EQ(out.Frames(), in.Frames());
        std::vector<int32_t> direct = c.format == 4 ? DirectRender<int32_t>(in, 4, Bytes("p.qvp"), c.buffer)
                                                    : DirectRender<int16_t>(in, 2, Bytes("p.qvp"), c.buffer);
        EXPECT_EQ(out.s, direct);
        EXPECT_NE(out.s, in.s);  // the settings did something
        EXPECT_NE(r.err.find("peak in"), std::string::npos);
        EXPECT_NE(r.err.find("real time"), std::string::npos);
    }
}

// Files are read and written by the plug-in's own sample type: 16-bit PCM
// as 16-bit samples, 24-bit PCM in little-endian containers as its bytes,
// the rest through libsndfile's 32-bit values; a track of the other width
// than the session's is scaled to it. Every way must give what the exports
// give, with a mono file read as two equal channels and written back as
// their mean, and 24-bit output clipped to what the file can hold.
TEST_F(ToolTest, EveryWayThroughTheFilesMatchesTheExports) {
    struct Case {
        int major;
        int format;  // of the file
        int channels;
        int session;  // the sample format of the first track, which this file follows
    } cases[] = {
        {SF_FORMAT_WAV, 4, 1, 4},  {SF_FORMAT_W64, 4, 2, 4}, {SF_FORMAT_AIFF, 4, 2, 4},
        {SF_FORMAT_AIFF, 2, 1, 2}, {SF_FORMAT_WAV, 4, 2, 2}, {SF_FORMAT_WAV, 2, 2, 4},
    };
    // Loud bursts lifted by 20 dB: 24-bit output beyond full scale is clipped,
    // 16-bit samples wrap in the plug-in.
    const char* sets = "--set comp.on=on --set comp.threshold=-30dB --set out.level=+20dB";
    ASSERT_EQ(Run("preset create " + P("p.qvp") + " " + sets).status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE("container " + std::to_string(c.major) + " format " + std::to_string(c.format) + " channels " +
                     std::to_string(c.channels) + " session " + std::to_string(c.session));
        const double fs = c.format == 4 ? 8388607.0 : 32767.0;
        Audio stereo = Bursts(44100 + 3001, fs);
        Audio in = stereo;
        if (c.channels == 1) {
            in.channels = 1;
            in.s.resize(static_cast<size_t>(stereo.Frames()));
            for (int64_t i = 0; i < stereo.Frames(); ++i) in.s[i] = stereo.s[2 * i];
        }
        const std::string ext = c.major == SF_FORMAT_AIFF ? ".aiff" : c.major == SF_FORMAT_W64 ? ".w64" : ".wav";
        WriteAudio("in" + ext, in, c.format, 44100, 0, c.major);
        // The session's width comes from a first track of that width.
        Audio lead = Bursts(44100 + 3001, c.session == 4 ? 8388607.0 : 32767.0, 0.1, 0.01);
        WriteAudio("lead.wav", lead, c.session);
        Result r = Run("render " + P("lead.wav") + " " + P("in" + ext) + " -o " + P("lead_out.wav") + " -o " +
                       P("out" + ext) + " --preset 2:" + P("p.qvp"));
        ASSERT_EQ(r.status, 0) << r.err;
        int fmt = 0;
        Audio out = ReadAudio("out" + ext, &fmt);
        EXPECT_EQ(fmt, c.session);
        EXPECT_EQ(out.channels, c.channels);
        // What the exports give for the file's audio in the session's width,
        // a mono file as two equal channels.
        Audio play;
        play.s.resize(static_cast<size_t>(2 * in.Frames()));
        for (int64_t i = 0; i < in.Frames(); ++i) {
            for (int k = 0; k < 2; ++k) {
                int32_t v = in.s[static_cast<size_t>(c.channels == 1 ? i : 2 * i + k)];
                if (c.format != c.session) v = c.session == 4 ? v * 256 : v >> 8;
                play.s[2 * i + k] = v;
            }
        }
        std::vector<int32_t> direct = c.session == 4 ? DirectRender<int32_t>(play, 4, Bytes("p.qvp"), 1024)
                                                     : DirectRender<int16_t>(play, 2, Bytes("p.qvp"), 1024);
        std::vector<int32_t> expected;
        int32_t clipped = 0;
        for (int64_t i = 0; i < in.Frames(); ++i) {
            const int32_t l = direct[2 * i], rr = direct[2 * i + 1];
            for (int32_t v : c.channels == 1 ? std::vector<int32_t>{static_cast<int32_t>((int64_t{l} + rr) >> 1)}
                                             : std::vector<int32_t>{l, rr}) {
                if (c.session == 4 && (v > 0x7FFFFF || v < -0x800000)) {
                    v = v > 0 ? 0x7FFFFF : -0x800000;
                    ++clipped;
                }
                expected.push_back(c.session == 2 ? static_cast<int16_t>(v) : v);
            }
        }
        if (c.session == 4) {
            EXPECT_GT(clipped, 0);
        }
        EXPECT_EQ(out.s, expected);
    }
}

TEST_F(ToolTest, DrainKeepsLengthAndOrderAndLimitsTheLastHalfWave) {
    // Below the ceiling the limiter changes nothing, so what comes back must be
    // the input itself, frame for frame, whatever it held on the way.
    Audio in = Bursts(2 * 44100 + 5, 32767.0, 0.5, 0.1, 97);
    for (int64_t i = in.Frames() - 1500; i < in.Frames(); ++i) in.s[2 * i] = in.s[2 * i + 1] = 300 + (i % 7);
    WriteAudio("in.wav", in, 2);
    ASSERT_EQ(Run("render " + P("in.wav") + " -o " + P("out.wav") + " --set limit=100% --buffer 700").status, 0);
    Audio out = ReadAudio("out.wav");
    EXPECT_EQ(out.s, in.s);

    // A file that ends inside a loud positive half-wave: the held half-wave is
    // judged at the end and comes out at the ceiling, not unscaled.
    Audio tail;
    tail.s.assign(2 * 3000, 0);
    for (int i = 0; i < 3000; ++i)
        tail.s[2 * i] = tail.s[2 * i + 1] = static_cast<int32_t>(30000 * std::sin(M_PI * i / 2000.0));
    WriteAudio("tail.wav", tail, 2);
    ASSERT_EQ(Run("render " + P("tail.wav") + " -o " + P("tail_out.wav") + " --set limit=50%").status, 0);
    Audio t = ReadAudio("tail_out.wav");
    ASSERT_EQ(t.Frames(), 3000);
    int32_t peak = 0;
    for (int32_t v : t.s) peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, 16383);
    EXPECT_GT(peak, 16000);
}

TEST_F(ToolTest, KeyFromAFileAndKeySendsInASession) {
    // Input: a steady tone. Key: bursts in the first half-second of each second.
    const int64_t n = 2 * 44100;
    Audio tone, key;
    tone.s.resize(2 * n);
    key.s.resize(2 * n);
    for (int64_t i = 0; i < n; ++i) {
        const double t = i / 44100.0;
        tone.s[2 * i] = tone.s[2 * i + 1] = static_cast<int32_t>(8000 * std::sin(2 * M_PI * 300 * t));
        const int32_t k = std::fmod(t, 1.0) < 0.5 ? static_cast<int32_t>(20000 * std::sin(2 * M_PI * 200 * t)) : 0;
        key.s[2 * i] = key.s[2 * i + 1] = k;
    }
    WriteAudio("tone.wav", tone, 2);
    WriteAudio("key.wav", key, 2);
    auto rms = [](const Audio& a, double t0, double t1) {
        double e = 0;
        int64_t c = 0;
        for (int64_t i = static_cast<int64_t>(t0 * 44100); i < static_cast<int64_t>(t1 * 44100); ++i, ++c)
            e += static_cast<double>(a.s[2 * i]) * a.s[2 * i];
        return std::sqrt(e / static_cast<double>(c));
    };
    const double toneRms = 8000 / std::sqrt(2.0);

    // The gate on the tone opens only while the key file is loud.
    Result r = Run("render " + P("tone.wav") + " -o " + P("gated.wav") + " --key " + P("key.wav") +
                   " --set gate.on=on --set gate.threshold=-20dB --set gate.release=.020");
    ASSERT_EQ(r.status, 0) << r.err;
    Audio g = ReadAudio("gated.wav");
    EXPECT_NEAR(rms(g, 0.1, 0.45), toneRms, toneRms * 0.02);
    EXPECT_LT(rms(g, 0.7, 0.95), toneRms * 0.01);
    EXPECT_NEAR(rms(g, 1.1, 1.45), toneRms, toneRms * 0.02);

    // The key file as a track of the session, the tone keyed from its host
    // channel: the same key reaches the KeyBuffer, so the same output.
    r = Run("render " + P("key.wav") + " " + P("tone.wav") + " -o " + P("k.wav") + " -o " + P("gated2.wav") +
            " --set '2:key.source=Chn 1' --set 2:gate.on=on --set 2:gate.threshold=-20dB --set 2:gate.release=.020");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAudio("gated2.wav").s, g.s);
    EXPECT_EQ(ReadAudio("k.wav").s, key.s);

    // Ducking in a session: the key file is now a track that sends to bus A,
    // and a reverse gate on the tone keyed from A drops it to -12 dB while the
    // sender is loud. The sender itself passes unchanged.
    r = Run("render " + P("key.wav") + " " + P("tone.wav") + " -o " + P("sent.wav") + " -o " + P("ducked.wav") +
            " --set 1:key.send=A --set 2:key.source=A --set 2:gate.on=on --set 2:gate.reverse=on"
            " --set 2:gate.threshold=-20dB --set 2:gate.floor=-12dB --set 2:gate.release=.020");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAudio("sent.wav").s, key.s);
    Audio d = ReadAudio("ducked.wav");
    EXPECT_NEAR(rms(d, 0.1, 0.45), toneRms * std::pow(10, -12 / 20.0), toneRms * 0.02);
    EXPECT_NEAR(rms(d, 0.7, 0.95), toneRms, toneRms * 0.02);

    // The same session in the wrong order: the receiver comes first, its bus is empty.
    r = Run("render " + P("tone.wav") + " " + P("key.wav") + " -o " + P("d2.wav") + " -o " + P("s2.wav") +
            " --set 2:key.send=A --set 1:key.source=A --set 1:gate.on=on --set 1:gate.reverse=on"
            " --set 1:gate.threshold=-20dB --set 1:gate.floor=-12dB");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no track before it sends there"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAudio("d2.wav").s, tone.s);
}

TEST_F(ToolTest, MonoIsWrittenBackAsMonoAndFloatIsConverted) {
    Audio m;
    m.channels = 1;
    m.s.resize(44100);
    for (size_t i = 0; i < m.s.size(); ++i) m.s[i] = static_cast<int32_t>(20000 * std::sin(i * 0.05));
    WriteAudio("mono.wav", m, 2);
    Result r = Run("render " + P("mono.wav") + " -o " + P("mono_out.wav") + " --set limit=50%");
    ASSERT_EQ(r.status, 0) << r.err;
    Audio o = ReadAudio("mono_out.wav");
    EXPECT_EQ(o.channels, 1);
    EXPECT_EQ(o.Frames(), m.Frames());
    int32_t peak = 0;
    for (int32_t v : o.s) peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, 16383);

    Audio f = Bursts(44100, 8388607.0);
    WriteAudio("float.wav", f, 4, 44100, SF_FORMAT_FLOAT);
    r = Run("render " + P("float.wav") + " -o " + P("float_out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("32-bit float"), std::string::npos) << r.err;
    int fmt = 0;
    Audio fo = ReadAudio("float_out.wav", &fmt);
    EXPECT_EQ(fmt, 4);
    ASSERT_EQ(fo.Frames(), f.Frames());
    for (size_t i = 0; i < f.s.size(); ++i) ASSERT_NEAR(fo.s[i], f.s[i], 1) << i;
}

// --- presets ---

TEST_F(ToolTest, PresetRoundTripThroughTheHostsChunkReader) {
    Result r = Run("preset create " + P("p.qvp") +
                   " --set gate.threshold=-40dB --set comp.ratio=4:1 --set GateAttack=10ms --set normalize=98%"
                   " --set 'key.source=Chn 3' --set key.eqhi=2.5k");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> chunk = Bytes("p.qvp");
    ASSERT_EQ(chunk.size(), 168u);
    EXPECT_EQ(std::memcmp(chunk.data(), "QUORVANEL PRESET 003           \0", 32), 0);
    auto word = [&](size_t off) {
        int32_t v;
        std::memcpy(&v, chunk.data() + off, 4);
        return v;
    };
    EXPECT_EQ(word(48), 160);  // GateThreshold: -40 dB
    EXPECT_EQ(word(36), 10);   // GateAttack: .010
    EXPECT_EQ(word(60), 3);    // CompRatio: 4
    EXPECT_EQ(word(68), 5);    // KeySource: Chn 3
    EXPECT_EQ(word(72), 118);  // KeyEqHi: 2.5 k
    EXPECT_EQ(word(112), 1);   // ... which switched its band on
    EXPECT_EQ(word(104), 1);   // normalize switched the limiter on
    EXPECT_EQ(word(88), 100);  // at 100%
    EXPECT_EQ(word(108), 1);
    for (size_t off = 124; off < 168; off += 4) EXPECT_EQ(word(off), -1);
    {
        qvtest::TestHost h;
        const int32_t slot = h.Create(0, 2);
        ASSERT_EQ(h.Load(slot, chunk), 0);
        EXPECT_EQ(h.Save(slot), chunk);
    }

    r = Run("preset show " + P("p.qvp"));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("gate.threshold  GateThreshold    160 -40.00 dB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Chn 3"), std::string::npos);
    EXPECT_NE(r.out.find("98%"), std::string::npos);

    ASSERT_EQ(Run("preset set " + P("p.qvp") + " --set limit=off -o " + P("q.qvp")).status, 0);
    std::vector<uint8_t> q = Bytes("q.qvp");
    ASSERT_EQ(q.size(), 168u);
    int32_t on;
    std::memcpy(&on, q.data() + 104, 4);
    EXPECT_EQ(on, 0);
    std::memcpy(&on, q.data() + 108, 4);
    EXPECT_EQ(on, 0);                  // normalize went off with the limiter
    EXPECT_EQ(Bytes("p.qvp"), chunk);  // -o left the original alone

    // A version 1 preset (no reverse word) is read.
    std::vector<uint8_t> v1(chunk.begin(), chunk.begin() + 164);
    std::memcpy(v1.data(), "QUORVANEL PRESET 001           ", 31);
    std::ofstream(P("v1.qvp"), std::ios::binary).write(reinterpret_cast<const char*>(v1.data()), 164);
    r = Run("preset show " + P("v1.qvp"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-40.00"), std::string::npos);
}

// --- bad input ---

TEST_F(ToolTest, BadInputGivesOneLineNamingTheCauseAndNoOutput) {
    WriteAudio("ok.wav", Bursts(44100, 32767.0), 2);
    std::ofstream(P("empty.wav")).close();
    std::ofstream(P("text.wav")) << "this is not audio, just text that is long enough to look like a header\n";
    Audio three;
    three.channels = 3;
    three.s.assign(3 * 1000, 100);
    WriteAudio("three.wav", three, 2);
    {
        // A valid header with no frames.
        SF_INFO si{};
        si.samplerate = 44100;
        si.channels = 2;
        si.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        sf_close(sf_open(P("noframes.wav").c_str(), SFM_WRITE, &si));
    }
    std::ofstream(P("short.qvp"), std::ios::binary) << "QUORVANEL PRESET 003";
    {
        ASSERT_EQ(Run("preset create " + P("good.qvp")).status, 0);
        std::vector<uint8_t> c = Bytes("good.qvp");
        c[0] = 'q';  // a lower-case tag
        std::ofstream(P("tag.qvp"), std::ios::binary).write(reinterpret_cast<const char*>(c.data()), 168);
        c = Bytes("good.qvp");
        int32_t bad = 999;
        std::memcpy(c.data() + 48, &bad, 4);  // GateThreshold beyond its table
        std::ofstream(P("range.qvp"), std::ios::binary).write(reinterpret_cast<const char*>(c.data()), 168);
    }
    mkdir(P("adir").c_str(), 0777);
    const std::vector<std::string> known = {"ok.wav",    "empty.wav", "text.wav", "three.wav", "noframes.wav",
                                            "short.qvp", "good.qvp",  "tag.qvp",  "range.qvp", "adir"};
    struct Case {
        std::string args, mustName;
    } cases[] = {
        {"render " + P("missing.wav") + " -o " + P("out.wav"), "missing.wav"},
        {"render " + P("adir") + " -o " + P("out.wav"), "adir"},
        {"render " + P("empty.wav") + " -o " + P("out.wav"), "empty.wav"},
        {"render " + P("text.wav") + " -o " + P("out.wav"), "text.wav"},
        {"render " + P("noframes.wav") + " -o " + P("out.wav"), "noframes.wav"},
        {"render " + P("three.wav") + " -o " + P("out.wav"), "3 channels"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set gate.thrshold=-40dB", "gate.thrshold"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set gate.threshold=-90dB", "gate.threshold"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set gate.threshold=+3dB", "gate.threshold"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set comp.attack=5s", "comp.attack"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set limit=120%", "limit"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set key.send=C", "key.send"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set gate.on=maybe", "gate.on"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --set gate.on", "gate.on"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --preset " + P("short.qvp"), "short.qvp"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --preset " + P("tag.qvp"), "tag.qvp"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --preset " + P("range.qvp"), "range.qvp"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --preset " + P("nopreset.qvp"), "nopreset.qvp"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --key " + P("missing.wav"), "missing.wav"},
        {"render " + P("ok.wav") + " -o " + P("out.wav") + " --buffer 0", "--buffer"},
        {"render " + P("ok.wav") + " " + P("ok.wav") + " -o " + P("out.wav"), "output"},
        {"render " + P("ok.wav") + " -o " + P("adir/sub/out.wav"), "out.wav"},
        {"peaks " + P("text.wav") + " -o " + P("out.txt"), "text.wav"},
        {"peaks " + P("ok.wav") + " --start 5 -o " + P("out.txt"), "section"},
        {"silence " + P("empty.wav") + " --cut " + P("out.wav"), "empty.wav"},
        {"preset show " + P("text.wav"), "text.wav"},
        {"preset create " + P("out.qvp") + " --set ratio=4", "ratio"},
        {"plot " + P("ok.wav") + " " + P("missing.wav") + " -o " + P("out.png"), "missing.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = Run(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("error"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.mustName), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Leftovers(known), std::vector<std::string>{});
    }
}

TEST_F(ToolTest, EverySubcommandHasHelp) {
    for (const char* sub :
         {"", "render", "peaks", "silence", "preset", "preset create", "preset show", "preset set", "plot", "demo"}) {
        Result r = Run(std::string(sub) + " --help");
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << sub;
    }
    EXPECT_NE(Run("render --help").out.find("mono"), std::string::npos);
}

// --- offline functions ---

TEST_F(ToolTest, PeaksListsKnownPeaksWithTheListWindowsTexts) {
    // Three isolated half-waves: +16384 at frame 1000 (left), -32768 at 5000
    // (right), +8000 at 9000 on both channels (listed once). A positive hump
    // is followed by a sample of -1 that ends it; the half-wave of that -1
    // (value 1) is listed too.
    Audio a;
    a.s.assign(2 * 12000, 0);
    auto hump = [&](int64_t centre, int ch, int32_t peak) {
        for (int64_t i = -20; i <= 20; ++i) {
            int32_t v = static_cast<int32_t>(std::lround(peak * std::cos(M_PI * i / 42.0)));
            for (int c = 0; c < 2; ++c)
                if (ch < 0 || ch == c) {
                    a.s[static_cast<size_t>(2 * (centre + i) + c)] = v;
                    if (peak > 0) a.s[static_cast<size_t>(2 * (centre + 30) + c)] = -1;
                }
        }
    };
    hump(1000, 0, 16384);
    hump(5000, 1, -32768);
    hump(9000, -1, 8000);
    WriteAudio("p.wav", a, 2);
    Result r = Run("peaks " + P("p.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> l;
    for (std::string s; std::getline(lines, s);) l.push_back(s);
    ASSERT_EQ(l.size(), 50u);
    EXPECT_EQ(l[0], "01)  Hex: 00008000\t[CLP]\t100.00  %\t0.0003  db\tSmpl: 0000005000");
    EXPECT_EQ(l[1], "02)  Hex: 00004000\t     \t50.00  %\t-6.0203  db\tSmpl: 0000001000");
    EXPECT_EQ(l[2].substr(0, 18), "03)  Hex: 00001F40");
    EXPECT_NE(l[2].find("Smpl: 0000009000"), std::string::npos);
    EXPECT_NE(l[3].find("Hex: 00000001"), std::string::npos);
    EXPECT_NE(l[49].find("-inf  db"), std::string::npos);

    r = Run("peaks " + P("p.wav") + " --format csv --start 0.05 --end 0.2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "rank,value_hex,clip,percent,db,frame,seconds");
    EXPECT_NE(r.out.find("\n1,00008000,1,100.00,0.0003,5000,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("00004000"), std::string::npos);  // frame 1000 lies before the section

    r = Run("peaks " + P("p.wav") + " --format json -o " + P("p.json"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string j = Slurp(P("p.json"));
    EXPECT_NE(
        j.find("\"rank\": 2, \"value\": 16384, \"clip\": false, \"percent\": 50.00, \"db\": -6.0203, \"frame\": 1000"),
        std::string::npos)
        << j;
}

TEST_F(ToolTest, SilenceSplitsLabelsAndCuts) {
    // 1 s of silence, 1 s of tone, 1.5 s of silence, 1 s of tone, 0.5 s of silence.
    const int64_t n = 5 * 44100;
    Audio a;
    a.s.assign(2 * n, 0);
    auto tone = [&](double t0, double t1) {
        for (int64_t i = static_cast<int64_t>(t0 * 44100); i < static_cast<int64_t>(t1 * 44100); ++i)
            a.s[2 * i] = a.s[2 * i + 1] = static_cast<int32_t>(16000 * std::sin(2 * M_PI * 220 * i / 44100.0 + 0.3));
    };
    tone(1.0, 2.0);
    tone(3.5, 4.5);
    WriteAudio("s.wav", a, 2);
    const std::string gate = " --set gate.threshold=-30dB --set gate.attack=.000 --set gate.release=.020";

    Result r = Run("silence " + P("s.wav") + gate + " --commands " + P("auto.txt") + " --labels " + P("labels.txt") +
                   " --cut " + P("cut.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string cmds = Slurp(P("auto.txt"));
    // The sound start is pre-rolled by the 4 frames the opening takes.
    EXPECT_EQ(cmds.substr(0, cmds.find("17")), "14\n12\n28\n24 0\n") << cmds;
    EXPECT_NE(cmds.find("17 SetCursor 44096 (0.999909 s)\n8\n"), std::string::npos) << cmds;
    EXPECT_NE(cmds.find("17 SetCursor 154346 (3.499909 s)\n8\n"), std::string::npos) << cmds;
    EXPECT_NE(cmds.find("29\n13\n60 0\n17 SetCursor 0 (0.000000 s)\n"), std::string::npos) << cmds;
    EXPECT_EQ(cmds.find("\n7\n"), std::string::npos);

    // Silence starts after the hold (882 frames) and the release ramp.
    std::istringstream lab(Slurp(P("labels.txt")));
    std::vector<std::vector<double>> spans;
    for (std::string s; std::getline(lab, s);) {
        double x, y;
        char label[32];
        ASSERT_EQ(std::sscanf(s.c_str(), "%lf\t%lf\t%31s", &x, &y, label), 3) << s;
        EXPECT_STREQ(label, "silence");
        spans.push_back({x, y});
    }
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_DOUBLE_EQ(spans[0][0], 0.0);
    EXPECT_NEAR(spans[0][1], 1.0, 0.001);
    EXPECT_GT(spans[1][0], 2.02);
    EXPECT_LT(spans[1][0], 2.1);
    EXPECT_NEAR(spans[1][1], 3.5, 0.001);
    EXPECT_GT(spans[2][0], 4.52);
    EXPECT_DOUBLE_EQ(spans[2][1], 5.0);
    double silent = 0;
    for (auto& s : spans) silent += s[1] - s[0];
    Audio cut = ReadAudio("cut.wav");
    EXPECT_NEAR(static_cast<double>(cut.Frames()), (5.0 - silent) * 44100, 3);

    // Split/Mark: 11 and 10 after 28, a 7 after each sound start.
    r = Run("silence " + P("s.wav") + gate + " --mode split");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("28\n11\n10\n24 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(0.999909 s)\n7\n"), std::string::npos);
    EXPECT_NE(r.out.find("# silent stretches\n0.000000\t"), std::string::npos);
}

// --- plot and demo ---

TEST_F(ToolTest, PlotAndDemoWriteWellFormedFiles) {
    WriteAudio("in.wav", Bursts(44100, 32767.0), 2);
    ASSERT_EQ(Run("render " + P("in.wav") + " -o " + P("out.wav") +
                  " --set gate.on=on --set gate.threshold=-30dB"
                  " --plot " +
                  P("render.png"))
                  .status,
              0);
    ASSERT_EQ(Run("plot " + P("in.wav") + " " + P("out.wav") + " -o " + P("plot.png")).status, 0);
    for (const char* png : {"render.png", "plot.png"}) {
        std::string s = Slurp(P(png));
        ASSERT_GT(s.size(), 1000u) << png;
        EXPECT_EQ(s.substr(1, 3), "PNG") << png;
    }
    // The render's picture and the one drawn from the two files afterwards
    // come from the same frames: they are the same picture.
    EXPECT_EQ(Slurp(P("render.png")), Slurp(P("plot.png")));

    Result r = Run("demo --seconds 4 --out " + P("demo"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string index = Slurp(P("demo/index.md"));
    for (const char* f : {"voice_gated", "music_pumped", "music_ducked", "drums_limited"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(Slurp(P(std::string("demo/") + f + ".png")).substr(1, 3), "PNG");
        EXPECT_EQ(ReadAudio(std::string("demo/") + f + ".wav").Frames(), 4 * 44100);
        EXPECT_NE(index.find(std::string(f) + ".wav"), std::string::npos);
    }
    std::string peaks = Slurp(P("demo/drums_peaks.txt"));
    EXPECT_EQ(std::count(peaks.begin(), peaks.end(), '\n'), 50);
    EXPECT_EQ(peaks.substr(0, 9), "01)  Hex:");
    std::string labels = Slurp(P("demo/voice_silence_labels.txt"));
    EXPECT_GE(std::count(labels.begin(), labels.end(), '\n'), 2) << labels;
    EXPECT_LT(ReadAudio("demo/voice_trimmed.wav").Frames(), 4 * 44100);
    EXPECT_NE(Slurp(P("demo/voice_edits_split.txt")).find("11\n10\n"), std::string::npos);
    EXPECT_EQ(Slurp(P("demo/panel.png")).substr(1, 3), "PNG");
    EXPECT_EQ(Slurp(P("demo/panel_edited.png")).substr(1, 3), "PNG");
    EXPECT_NE(Slurp(P("demo/panel.png")), Slurp(P("demo/panel_edited.png")));
}

// The panel picture is the panel's own face, 535 x 211, with what the preset
// and the options light.
TEST_F(ToolTest, PanelPictureOfAPreset) {
    ASSERT_EQ(Run("preset create " + P("p.qvp") + " --set gate.on=on --set normalize=98%").status, 0);
    Result r = Run("panel -o " + P("panel.png") + " --preset " + P("p.qvp") + " --meter-leds 4 --channel 5");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string png = Slurp(P("panel.png"));
    ASSERT_GT(png.size(), 24u);
    auto word = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(word(16), 535u);
    EXPECT_EQ(word(20), 211u);
    // Bad options: one line naming the option, nothing written.
    for (const char* bad : {" --meter-leds 12", " --channel 0", " --set gate.threshold=+3dB"}) {
        Result b = Run("panel -o " + P("bad.png") + bad);
        EXPECT_NE(b.status, 0) << bad;
        EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
        EXPECT_FALSE(std::filesystem::exists(P("bad.png"))) << bad;
    }
}

}  // namespace
