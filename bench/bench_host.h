// The benchmarks' host: a record, a window that takes the plug-in's
// commands, and the few handler calls the benchmarks need.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/isa.h"
#include "host/exports.h"
#include "host/record.h"
#include "platform/platform.h"

namespace qvbench {

// The vector set the plug-in runs on: the best the machine has (FxInit
// chooses it), or SSE2 alone with --sse2, as on a machine without AVX2.
inline bool g_sse2Only = false;

class BenchHost {
public:
    BenchHost() : record_(0x400, 0) {
        pl::RegisterClass("BENCH_HOST", [](pl::Wnd, uint32_t, pl::WParam, pl::LParam) -> pl::Result { return 0; });
        window_ = pl::CreateWindow("BENCH_HOST", "host", 0, 0, 800, 600, 0);
        Set(qv::kRecHostWindow, static_cast<int32_t>(window_));
        Set(qv::kRecSampleRate, 44100);
        Set(qv::kRecBufferCapacity, 1 << 17);
        Set(qv::kRecLastInputChannel, 64);
        Set(qv::kRecLastReturnChannel, 70);
        FxInit(record_.data());
        if (g_sse2Only) qv::UseVectorIsa(qv::VectorIsa::kSse2);
    }
    ~BenchHost() {
        FxMainHandler(qv::kHandlerShutdown);
        pl::DestroyWindow(window_);
        pl::UnregisterClass("BENCH_HOST");
    }
    void Set(uint32_t off, int32_t v) { std::memcpy(record_.data() + off, &v, 4); }
    int32_t Get(uint32_t off) const {
        int32_t v;
        std::memcpy(&v, record_.data() + off, 4);
        return v;
    }
    int32_t Create(int32_t channel, int32_t format) {
        Set(qv::kRecArgA, format);
        Set(qv::kRecArgB, channel);
        FxMainHandler(qv::kHandlerCreateAssignment);
        return Get(qv::kRecNewAssignment);
    }
    int32_t Handle(int32_t code) { return FxMainHandler(code); }
    void Param(int32_t slot, int32_t n, int32_t v) {
        Set(qv::kRecArgA, slot);
        Set(qv::kRecArgB, n);
        Set(qv::kRecArgD, v);
        FxMainHandler(qv::kAutoRemoteSet);
    }
    void Start(int32_t slot, int32_t format) {
        Set(qv::kRecArgA, slot);
        Set(qv::kRecArgB, format);
        Set(qv::kRecTransportState, 1);
        FxMainHandler(qv::kHandlerStartPass);
    }
    void Process(int32_t slot, void* buffer, uint32_t bytes, int32_t format) {
        Set(qv::kRecBufferBytes, static_cast<int32_t>(bytes));
        Set(qv::kRecProcessSwitch, 2);
        Set(qv::kRecSampleFormat, format);
        FxProcessBuffer(slot, buffer);
    }

private:
    std::vector<uint8_t> record_;
    pl::Wnd window_ = 0;
};

}  // namespace qvbench
