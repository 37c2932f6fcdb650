// The test host: owns a record, a host window that logs every command the
// plug-in sends and answers those that need an answer, and drives the four
// exports the way the host does.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/fixed_point.h"
#include "host/exports.h"
#include "host/record.h"
#include "platform/platform.h"
#include "state/dsp_state.h"

namespace qvtest {

struct HostCall {
    uint32_t code;
    int32_t lParam;
    std::vector<int32_t> block;  // the eleven CommandBlock words at the time of the send
    std::string text, caption;   // message box only
    std::vector<int32_t> meter;  // LinkMeter: EffectId, assignment, byte count, the value
    // A CommandBlock word by the command's own name for it, as it stood at
    // the send: call.Word(qv::MessageBoxBlock::kStyle).
    int32_t Word(uint32_t off) const;
};

struct HostOptions {
    int32_t sampleRate = 44100;
    uint32_t bufferCapacity = 65536;
    int32_t effectId = 77;
    int32_t lastInput = 16;
    int32_t lastReturn = 24;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};

class TestHost {
public:
    explicit TestHost(const HostOptions& o = HostOptions());
    ~TestHost();  // shuts the plug-in down if the test did not

    // The record.
    int32_t Get(uint32_t off) const;
    void Set(uint32_t off, int32_t v);
    uint8_t* Record() { return record_.data(); }

    // Handler codes with their arguments written first.
    int32_t Handle(int32_t code) { return FxMainHandler(code); }
    int32_t Create(int32_t hostChannel, int32_t format = 2);  // returns NewAssignment
    void Remove(int32_t slot);
    void Start(int32_t slot, int32_t format = 2, int32_t transport = 1);
    void Stop(int32_t slot);
    void Shutdown();
    // Chunks: save returns the bytes written; load returns ArgC.
    std::vector<uint8_t> Save(int32_t slot);
    int32_t Load(int32_t slot, const std::vector<uint8_t>& chunk);
    // RemoteSet of ParamNumber n.
    void RemoteSet(int32_t slot, int32_t n, int32_t v);

    // One buffer through FxProcessBuffer; returns the bytes the plug-in left.
    // The vector is grown by 1000 frames of room and cut back to the result.
    template <typename S>
    void Process(int32_t slot, std::vector<S>& interleaved, uint32_t position = 0, int32_t processSwitch = 2);

    // Every command received since the last Clear.
    std::vector<HostCall> calls;
    std::vector<uint32_t> Codes() const;
    void ClearCalls() { calls.clear(); }
    // Answer written into MessageBoxBlock::kAnswer for message boxes.
    int32_t messageBoxAnswer = pl::kIdOk;
    // Called for each command before it is logged (a test may act on the record there).
    void (*onCommand)(TestHost&, uint32_t code, int32_t lParam) = nullptr;

    static TestHost* current;
    uint32_t window = 0;
    // The host's text font (TextFont): DejaVu Sans, 11 pixels.
    uint32_t font = 0;

    // The host's two waveform views, answered to GetWaveViews once a
    // test has set answerWaveViews. A view's window is made by MakeWaveView.
    struct WaveView {
        uint32_t window = 0;
        int32_t scale = 65536, lane1 = 100, lane2 = 100, top = 50, bottom = 150, left = 0, right = 200, offset = 0;
        int32_t channel = 0;  // view B only: the host channel it shows
        int32_t valid = 1;
    };
    WaveView viewA, viewB;
    bool answerWaveViews = false;
    // A view window of w x h client pixels filled with the picture colour.
    static constexpr uint32_t kWavePicture = 0x00204060;  // 0x00BBGGRR
    uint32_t MakeWaveView(int32_t w = 240, int32_t h = 200);

private:
    std::vector<uint8_t> record_;
    bool down_ = false;
    std::vector<uint32_t> waveWindows_;
};

template <typename S>
void TestHost::Process(int32_t slot, std::vector<S>& interleaved, uint32_t position, int32_t processSwitch) {
    const uint32_t frameBytes = 2 * sizeof(S);
    const uint32_t bytes = static_cast<uint32_t>(interleaved.size() * sizeof(S));
    interleaved.resize(interleaved.size() + 2 * qv::kMaxHeldFrames, S(0x5A5A));  // room for held frames, guard pattern
    Set(qv::kRecBufferBytes, static_cast<int32_t>(bytes));
    Set(qv::kRecProcessSwitch, processSwitch);
    Set(qv::kRecSampleFormat, qv::WordOf(qv::SampleTraits<S>::kFormat));
    Set(qv::kRecBufferPosition, static_cast<int32_t>(position));
    FxProcessBuffer(slot, interleaved.data());
    uint32_t out = static_cast<uint32_t>(Get(qv::kRecBufferBytes));
    (void)frameBytes;
    interleaved.resize(out / sizeof(S));
}

}  // namespace qvtest
