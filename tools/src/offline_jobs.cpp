#include "offline_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "audio_io.h"
#include "dsp/fixed_point.h"
#include "host/offline_pass.h"
#include "host/record.h"
#include "host/table.h"
#include "state/gain_table.h"
#include "tool_error.h"

namespace qvtool {

namespace {

constexpr uint32_t kHeld = qv::kMaxHeldFrames;

struct Marked {
    int64_t start, end;
};

Marked MarkOf(const AudioReader& r, const Section& sec, const std::string& path) {
    const double rate = r.Info().sampleRate;
    int64_t start = static_cast<int64_t>(std::llround(sec.startSeconds * rate));
    int64_t end = sec.endSeconds < 0 ? r.Info().frames : static_cast<int64_t>(std::llround(sec.endSeconds * rate));
    end = std::min(end, r.Info().frames);
    if (start < 0 || start >= end)
        throw ToolError("the section " + std::to_string(sec.startSeconds) + " s .. " +
                        (sec.endSeconds < 0 ? std::string("end") : std::to_string(sec.endSeconds) + " s") +
                        " holds no audio of '" + path + "'");
    if (end > 0xFFFFFFFFLL) throw ToolError("'" + path + "' is too long for the host's 32-bit frame positions");
    return {start, end};
}

// The buffers of one offline pass, read straight into the plug-in's layout.
template <typename S>
void OfflineBuffers(ToolHost& host, AudioReader& reader, int32_t slot, int32_t keyChannel, Marked m, uint32_t N) {
    constexpr int32_t format = qv::WordOf(qv::SampleTraits<S>::kFormat);  // the host's word
    constexpr size_t frameBytes = qv::SampleTraits<S>::kFrameBytes;
    std::vector<S> buffer(2 * (N + kHeld) + 16);
    reader.Seek(m.start);
    for (int64_t pos = m.start; pos < m.end;) {
        size_t want = static_cast<size_t>(std::min<int64_t>(N, m.end - pos));
        size_t got = reader.ReadFrames(buffer.data(), want);
        if (got == 0) break;
        // A key from another host channel has nothing to play here: silence.
        if (keyChannel >= 0 && host.KeyBuffer()) std::memset(host.KeyBuffer(), 0, got * frameBytes);
        host.Process(slot, buffer.data(), static_cast<uint32_t>(got * frameBytes), format, static_cast<uint32_t>(pos));
        pos += static_cast<int64_t>(got);
    }
}

// One offline pass over the marked section on the panel's assignment.
// `arm` sets the flag the options menu sets.
template <typename Arm>
void OfflinePass(ToolHost& host, AudioReader& reader, const Preset& preset, Marked m, uint32_t N, Arm arm) {
    const qv::SampleFormat format = reader.Info().format;
    const int32_t slot = host.Create(0, qv::WordOf(format));
    if (slot < 0) throw ToolError("the plug-in refused the assignment");
    if (!host.Load(slot, PresetToChunk(preset))) throw ToolError("the plug-in refused the settings");
    host.ShowPanel(slot, 0);
    // The panel's options menu would arm the function and post RunOfflinePass;
    // there is no menu here, so the flag is set the way the menu sets it and
    // the pass below is the one the host runs in answer.
    arm();
    const int32_t keyChannel =
        host.Start(slot, qv::WordOf(format), 5, static_cast<uint32_t>(m.start), static_cast<uint32_t>(m.end));
    qv::ForSampleType(format, [&]<typename S>() { OfflineBuffers<S>(host, reader, slot, keyChannel, m, N); });
    host.Stop(slot);
}

std::string Fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

}  // namespace

PeaksResult FindPeaks(const std::string& path, const Preset& preset, const Section& sec, uint32_t N) {
    AudioReader reader(path);
    if (reader.Info().converted)
        Warn("'" + path + "' is " + reader.Info().encoding + "; scanning it as " + qv::NameOf(reader.Info().format) +
             " PCM");
    Marked m = MarkOf(reader, sec, path);
    ToolHost host(reader.Info().sampleRate, N);
    OfflinePass(host, reader, preset, m, N, [] { qv::g_table.FindPeaksArmed = 1; });
    PeaksResult r;
    r.format = qv::g_offline.peaks.format;
    r.sampleRate = reader.Info().sampleRate;
    r.frames = m.end - m.start;
    for (int32_t i = 0; i < qv::kPeakEntries; ++i) {
        PeakEntry e;
        e.value = qv::PeakValue(qv::g_offline, i);
        e.position = qv::PeakPosition(qv::g_offline, i);
        char line[256];
        qv::PeakLineText(qv::g_offline, i, line, sizeof line);
        e.line = line;
        r.entries.push_back(e);
    }
    return r;
}

std::string PeaksText(const PeaksResult& r) {
    std::string o;
    for (const auto& e : r.entries) o += e.line + "\n";
    return o;
}

namespace {
struct PeakFields {
    bool clip;
    double percent, db;
};
PeakFields FieldsOf(const PeaksResult& r, const PeakEntry& e) {
    const double fs = static_cast<double>(qv::FullScaleOf(r.format));
    const double f = e.value / fs;
    return {e.value > static_cast<uint32_t>(fs), f * 100.0, e.value ? 20.0 * std::log10(f) : -INFINITY};
}
}  // namespace

std::string PeaksCsv(const PeaksResult& r) {
    std::ostringstream o;
    o << "rank,value_hex,clip,percent,db,frame,seconds\n";
    int i = 1;
    for (const auto& e : r.entries) {
        PeakFields f = FieldsOf(r, e);
        char b[200];
        std::snprintf(b, sizeof b, "%d,%08X,%d,%.2f,%s,%u,%.6f\n", i++, e.value, f.clip ? 1 : 0, f.percent,
                      e.value ? Fixed(f.db, 4).c_str() : "-inf", e.position,
                      static_cast<double>(e.position) / r.sampleRate);
        o << b;
    }
    return o.str();
}

std::string PeaksJson(const PeaksResult& r) {
    std::ostringstream o;
    o << "{\n  \"full_scale\": " << qv::FullScaleOf(r.format) << ",\n  \"sample_rate\": " << r.sampleRate
      << ",\n  \"peaks\": [\n";
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const PeakEntry& e = r.entries[i];
        PeakFields f = FieldsOf(r, e);
        std::string line;
        for (char c : e.line) {
            if (c == '\t')
                line += "\\t";
            else if (c == '"' || c == '\\')
                line += std::string("\\") + c;
            else
                line += c;
        }
        char b[400];
        std::snprintf(b, sizeof b,
                      "    {\"rank\": %zu, \"value\": %u, \"clip\": %s, \"percent\": %.2f, \"db\": %s, \"frame\": %u, "
                      "\"seconds\": %.6f, \"text\": \"%s\"}%s\n",
                      i + 1, e.value, f.clip ? "true" : "false", f.percent, e.value ? Fixed(f.db, 4).c_str() : "null",
                      e.position, static_cast<double>(e.position) / r.sampleRate, line.c_str(),
                      i + 1 < r.entries.size() ? "," : "");
        o << b;
    }
    o << "  ]\n}\n";
    return o.str();
}

SilenceResult RemoveSilence(const std::string& path, const Preset& preset, int mode, const Section& sec, uint32_t N) {
    AudioReader reader(path);
    if (reader.Info().converted)
        Warn("'" + path + "' is " + reader.Info().encoding + "; scanning it as " + qv::NameOf(reader.Info().format) +
             " PCM");
    Marked m = MarkOf(reader, sec, path);
    SilenceResult r;
    r.mode = mode;
    r.sampleRate = reader.Info().sampleRate;
    r.markStart = m.start;
    r.markEnd = m.end;
    ToolHost host(reader.Info().sampleRate, N);
    OfflinePass(host, reader, preset, m, N, [mode] { qv::g_table.RemoveSilenceMode = mode; });
    r.commands = host.edits;
    r.messages = host.messages;
    for (const auto& msg : r.messages) Warn("the plug-in says: " + msg);
    const int32_t n = qv::SplitCount(qv::g_offline);
    for (int32_t i = 0; i < n; ++i)
        r.splits.push_back({qv::SplitPosition(qv::g_offline, i), qv::SplitKind(qv::g_offline, i)});

    // The silent stretches. The scan starts with the gate closed: a list that
    // begins with a sound start began in silence, one that begins with a
    // silence start began with sound. An empty list means either all sound or
    // all silence; the gate's threshold against the section's peak tells which.
    bool silent;
    if (!r.splits.empty()) {
        silent = r.splits[0].kind == 0;
    } else {
        const double fs = static_cast<double>(qv::FullScaleOf(reader.Info().format));
        const int32_t idx = preset.p.v[qv::GateThreshold];
        const double thr = idx == 0 ? 0 : fs * std::pow(10.0, (idx - qv::kDbGainUnityRow) / 80.0);  // 4 rows a dB
        std::vector<int32_t> block(2 * 4096);
        int64_t peak = 0;
        reader.Seek(m.start);
        for (int64_t pos = m.start; pos < m.end;) {
            size_t got = reader.Read(block.data(), static_cast<size_t>(std::min<int64_t>(4096, m.end - pos)),
                                     reader.Info().format);
            if (!got) break;
            for (size_t i = 0; i < 2 * got; ++i)
                peak = std::max<int64_t>(peak, std::llabs(static_cast<int64_t>(block[i])));
            pos += static_cast<int64_t>(got);
        }
        silent = static_cast<double>(peak) < thr;
    }
    int64_t from = m.start;
    for (const auto& e : r.splits) {
        if (e.kind == 1 && !silent) {
            from = e.position;
            silent = true;
        } else if (e.kind == 0 && silent) {
            if (static_cast<int64_t>(e.position) > from) r.silent.push_back({from, e.position});
            silent = false;
        }
    }
    if (silent && m.end > from) r.silent.push_back({from, m.end});
    return r;
}

std::string SilenceCommandsText(const SilenceResult& r) {
    std::ostringstream o;
    for (const auto& c : r.commands) {
        o << c.code;
        if (c.code == qv::kCmdSetCursor)
            o << " SetCursor " << c.lParam << " ("
              << Fixed(static_cast<double>(static_cast<uint32_t>(c.lParam)) / r.sampleRate, 6) << " s)";
        else if (c.lParam != 0 || c.code == qv::kCmdEditChannel || c.code == qv::kCmdEditCloseC)
            o << " " << c.lParam;
        o << "\n";
    }
    return o.str();
}

std::string SilenceLabels(const SilenceResult& r) {
    std::ostringstream o;
    for (const auto& s : r.silent)
        o << Fixed(static_cast<double>(s.first) / r.sampleRate, 6) << "\t"
          << Fixed(static_cast<double>(s.second) / r.sampleRate, 6) << "\tsilence\n";
    return o.str();
}

int64_t WriteWithoutSilence(const std::string& in, const std::string& out, const SilenceResult& r) {
    AudioReader reader(in);
    const AudioInfo& info = reader.Info();
    AudioWriter writer(out, info.sampleRate, info.channels, info.format, info.majorType);
    std::vector<int32_t> block(2 * 4096);
    int64_t pos = 0, written = 0;
    size_t next = 0;  // the next silent stretch
    while (pos < info.frames) {
        size_t got =
            reader.Read(block.data(), static_cast<size_t>(std::min<int64_t>(4096, info.frames - pos)), info.format);
        if (!got) break;
        size_t i = 0;
        while (i < got) {
            const int64_t f = pos + static_cast<int64_t>(i);
            while (next < r.silent.size() && r.silent[next].second <= f) ++next;
            const bool inSilence = next < r.silent.size() && r.silent[next].first <= f;
            const int64_t edge =
                inSilence ? r.silent[next].second : (next < r.silent.size() ? r.silent[next].first : INT64_MAX);
            size_t run = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got - i), edge - f));
            if (!inSilence) {
                writer.Write(block.data() + 2 * i, run);
                written += static_cast<int64_t>(run);
            }
            i += run;
        }
        pos += static_cast<int64_t>(got);
    }
    writer.Commit();
    return written;
}

}  // namespace qvtool
