#include "tests/support/test_host.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#ifndef _WIN32
#include "platform/headless/hooks.h"
#endif
#include "host/addrword.h"

namespace qvtest {

TestHost* TestHost::current = nullptr;

namespace {

const char* TextAt(int32_t word) {
    const char* p = static_cast<const char*>(qv::AddressFromWord(static_cast<uint32_t>(word)));
    return p ? p : "";
}

pl::Result HostWindowProc(pl::Wnd, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    TestHost* h = TestHost::current;
    if (!h || msg != pl::RegisterMessage("VokFxExecuteFunction")) return 0;
    uint32_t code = static_cast<uint32_t>(wp);
    HostCall call{code, static_cast<int32_t>(lp), {}, {}, {}, {}};
    // LinkMeter comes from the meter thread with its own block; the command
    // block may meanwhile be filled by another thread for its own command.
    if (code != qv::kCmdLinkMeter)
        for (uint32_t i = 0; i < qv::kCommandBlockWords; ++i)
            call.block.push_back(h->Get(qv::kRecCommandBlock + 4 * i));
    if (code == qv::kCmdShowMessageBox) {
        using B = qv::MessageBoxBlock;
        call.text = TextAt(h->Get(B::kText));
        call.caption = TextAt(h->Get(B::kCaption));
        h->Set(B::kAnswer, h->messageBoxAnswer);
    }
    if (code == qv::kCmdGetWaveViews && h->answerWaveViews) {
        const TestHost::WaveView& a = h->viewA;
        const TestHost::WaveView& b = h->viewB;
        h->Set(qv::kRecWaveViewAWindow, static_cast<int32_t>(a.window));
        h->Set(qv::kRecWaveViewAOffset, a.offset);
        h->Set(qv::kRecWaveViewAScale, a.scale);
        h->Set(qv::kRecWaveViewALane1, a.lane1);
        h->Set(qv::kRecWaveViewALane2, a.lane2);
        h->Set(qv::kRecWaveViewATop, a.top);
        h->Set(qv::kRecWaveViewABottom, a.bottom);
        h->Set(qv::kRecWaveViewALeft, a.left);
        h->Set(qv::kRecWaveViewARight, a.right);
        h->Set(qv::kRecWaveViewAValid, a.valid);
        h->Set(qv::kRecWaveViewBWindow, static_cast<int32_t>(b.window));
        h->Set(qv::kRecWaveViewBOffset, b.offset);
        h->Set(qv::kRecWaveViewBScale, b.scale);
        h->Set(qv::kRecWaveViewBLane1, b.lane1);
        h->Set(qv::kRecWaveViewBLane2, b.lane2);
        h->Set(qv::kRecWaveViewBTop, b.top);
        h->Set(qv::kRecWaveViewBBottom, b.bottom);
        h->Set(qv::kRecWaveViewBLeft, b.left);
        h->Set(qv::kRecWaveViewBRight, b.right);
        h->Set(qv::kRecWaveViewBChannel, b.channel);
        h->Set(qv::kRecWaveViewBValid, b.valid);
    }
    if (code == qv::kCmdLinkMeter) {
        for (uint32_t off = qv::kRecMeterEffectId; off <= qv::kRecMeterByteCount; off += 4)
            call.meter.push_back(h->Get(off));
        const int32_t* v =
            static_cast<const int32_t*>(qv::AddressFromWord(static_cast<uint32_t>(h->Get(qv::kRecMeterData))));
        call.meter.push_back(v ? *v : -12345);
    }
    if (h->onCommand) h->onCommand(*h, code, call.lParam);
    h->calls.push_back(call);
    return 0;
}

}  // namespace

TestHost::TestHost(const HostOptions& o) : record_(0x400, 0) {
    current = this;
    pl::RegisterClass("TEST_HOST", HostWindowProc);
    pl::RegisterClass("TEST_WAVE_VIEW", pl::DefWindowProc);
    window = pl::CreateWindow("TEST_HOST", "host", 0, 0, 800, 600, 0);
    font = pl::CreateFont(-11, 400, "DejaVu Sans");
    Set(qv::kRecHostWindow, static_cast<int32_t>(window));
    Set(qv::kRecTextFont, static_cast<int32_t>(font));
    Set(qv::kRecSampleRate, o.sampleRate);
    Set(qv::kRecBufferCapacity, static_cast<int32_t>(o.bufferCapacity));
    Set(qv::kRecEffectId, o.effectId);
    Set(qv::kRecLastInputChannel, o.lastInput);
    Set(qv::kRecLastReturnChannel, o.lastReturn);
    Set(qv::kRecScreenWidth, o.screenWidth);
    Set(qv::kRecScreenHeight, o.screenHeight);
    FxInit(record_.data());
}

TestHost::~TestHost() {
    Shutdown();
    pl::DestroyWindow(window);
    for (uint32_t w : waveWindows_) pl::DestroyWindow(w);
    pl::UnregisterClass("TEST_HOST");
    pl::UnregisterClass("TEST_WAVE_VIEW");
    pl::DeleteObject(font);
#ifndef _WIN32
    pl::hooks::FailAllocations(0);
    // The desktop goes back to a free, shown cursor, no Shift, no scripted menus.
    pl::hooks::ClearMenus();
    pl::hooks::ResetCursor();
    pl::hooks::SetShift(false);
#endif
    current = nullptr;
}

// The Windows builds run the processing tests over the real window system
// (CMakeLists.txt): they neither script its desktop nor paint wave views.
#ifndef _WIN32
uint32_t TestHost::MakeWaveView(int32_t w, int32_t h) {
    uint32_t view = pl::CreateWindow("TEST_WAVE_VIEW", "wave view", 0, 0, w, h, 0);
    pl::hooks::FillClient(view, pl::Rect{0, 0, w, h}, kWavePicture);
    waveWindows_.push_back(view);
    return view;
}
#endif

// A word of the record, read or written whole: the library's worker threads
// read words of it while the host writes others. The record is the host's
// block of plain words, so, as in the library's own accessor (RecGet and
// RecSet in host/record.h), its words are taken through std::atomic_ref.
int32_t TestHost::Get(uint32_t off) const {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(const_cast<uint8_t*>(record_.data()) + off))
        .load(std::memory_order_relaxed);
}

void TestHost::Set(uint32_t off, int32_t v) {
    std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(record_.data() + off)).store(v, std::memory_order_relaxed);
}

int32_t HostCall::Word(uint32_t off) const {
    // A test that asks for a word the call did not log is wrong: it fails.
    if (!qv::InCommandBlock(off) || block.size() != qv::kCommandBlockWords)
        throw std::out_of_range("no CommandBlock word at offset " + std::to_string(off) + " in command " +
                                std::to_string(code));
    return block[(off - qv::kRecCommandBlock) / 4];
}

std::vector<uint32_t> TestHost::Codes() const {
    std::vector<uint32_t> out;
    for (const auto& c : calls) out.push_back(c.code);
    return out;
}

int32_t TestHost::Create(int32_t hostChannel, int32_t format) {
    Set(qv::kRecArgA, format);
    Set(qv::kRecArgB, hostChannel);
    FxMainHandler(qv::kHandlerCreateAssignment);
    return Get(qv::kRecNewAssignment);
}

void TestHost::Remove(int32_t slot) {
    Set(qv::kRecArgA, slot);
    FxMainHandler(qv::kHandlerRemoveAssignment);
}

void TestHost::Start(int32_t slot, int32_t format, int32_t transport) {
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgB, format);
    Set(qv::kRecTransportState, transport);
    FxMainHandler(qv::kHandlerStartPass);
}

void TestHost::Stop(int32_t slot) {
    Set(qv::kRecArgA, slot);
    FxMainHandler(qv::kHandlerStopPass);
}

void TestHost::Shutdown() {
    if (down_) return;
    down_ = true;
    FxMainHandler(qv::kHandlerShutdown);
}

std::vector<uint8_t> TestHost::Save(int32_t slot) {
    std::vector<uint8_t> buf(9276 + 64, 0xEE);
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(buf.data())));
    Set(qv::kRecArgB, -7);
    FxMainHandler(qv::kHandlerSaveState);
    buf.resize(static_cast<size_t>(Get(qv::kRecArgB)));
    return buf;
}

int32_t TestHost::Load(int32_t slot, const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t> buf(chunk);
    buf.resize(9276 + 64, 0);
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(buf.data())));
    Set(qv::kRecArgC, -7);
    FxMainHandler(qv::kHandlerLoadState);
    return Get(qv::kRecArgC);
}

void TestHost::RemoteSet(int32_t slot, int32_t n, int32_t v) {
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgB, n);
    Set(qv::kRecArgD, v);
    FxMainHandler(qv::kAutoRemoteSet);
}

}  // namespace qvtest
