#include "tool_host.h"

#include <cstring>
#include <stdexcept>

#include "host/addrword.h"
#include "host/exports.h"
#include "host/record.h"
#include "platform/platform.h"

namespace qvtool {

ToolHost* ToolHost::current = nullptr;

namespace {

const char kHostClass[] = "QUORVANEL_CLI_HOST";

const char* TextAt(int32_t word) {
    const char* p = static_cast<const char*>(qv::AddressFromWord(static_cast<uint32_t>(word)));
    return p ? p : "";
}

// The commands that edit the host's list: remove silence's sequence and
// the cursor moves inside it.
bool IsEditCommand(uint32_t code) {
    switch (code) {
        case qv::kCmdEditOpenA:
        case qv::kCmdEditOpenB:
        case qv::kCmdEditOpenC:
        case qv::kCmdEditMarkFormA:
        case qv::kCmdEditMarkFormB:
        case qv::kCmdEditChannel:
        case qv::kCmdSetCursor:
        case qv::kCmdEditSilenceStart:
        case qv::kCmdEditSoundStartMark:
        case qv::kCmdEditSoundStartCut:
        case qv::kCmdEditCloseA:
        case qv::kCmdEditCloseB:
        case qv::kCmdEditCloseC: return true;
        default: return false;
    }
}

pl::Result HostWindowProc(pl::Wnd, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    ToolHost* h = ToolHost::current;
    if (!h || msg != pl::RegisterMessage("VokFxExecuteFunction")) return 0;
    const uint32_t code = static_cast<uint32_t>(wp);
    if (IsEditCommand(code)) {
        h->edits.push_back(EditCommand{code, static_cast<int32_t>(lp)});
    } else if (code == qv::kCmdShowMessageBox) {
        // Nobody is there to press a button: note the text and answer OK.
        using B = qv::MessageBoxBlock;
        std::string text = TextAt(h->Get(B::kText));
        for (char& c : text)
            if (c == '\n') c = ' ';
        h->messages.push_back(std::string(TextAt(h->Get(B::kCaption))) + " " + text);
        h->Set(B::kAnswer, pl::kIdOk);
    }
    // Everything else (placement, links, listen switches) needs no answer here.
    return 0;
}

}  // namespace

ToolHost::ToolHost(uint32_t sampleRate, uint32_t bufferFrames) : record_(0x400, 0), bufferFrames_(bufferFrames) {
    if (current) throw std::logic_error("one host per process");
    current = this;
    pl::RegisterClass(kHostClass, HostWindowProc);
    // The host's window only takes the plug-in's commands and anchors its
    // panel by its corner: one pixel of it is enough, and it costs nothing
    // to draw into.
    window_ = pl::CreateWindow(kHostClass, "quorvanel", 0, 0, 1, 1, 0);
    Set(qv::kRecHostWindow, static_cast<int32_t>(window_));
    Set(qv::kRecSampleRate, static_cast<int32_t>(sampleRate));
    // Buffers of 32-bit samples are the widest: 8 bytes a frame.
    Set(qv::kRecBufferCapacity, static_cast<int32_t>(bufferFrames * 8));
    Set(qv::kRecEffectId, 1);
    Set(qv::kRecLastInputChannel, 64);
    Set(qv::kRecLastReturnChannel, 72);
    // The host's own font, for every text the plug-in draws.
    Set(qv::kRecTextFont, static_cast<int32_t>(pl::CreateFont(-11, 400, "DejaVu Sans")));
    FxInit(record_.data());
}

ToolHost::~ToolHost() {
    FxMainHandler(qv::kHandlerShutdown);
    pl::DeleteObject(static_cast<uint32_t>(Get(qv::kRecTextFont)));
    pl::DestroyWindow(window_);
    pl::UnregisterClass(kHostClass);
    current = nullptr;
}

int32_t ToolHost::Get(uint32_t off) const {
    int32_t v;
    std::memcpy(&v, record_.data() + off, 4);
    return v;
}

void ToolHost::Set(uint32_t off, int32_t v) { std::memcpy(record_.data() + off, &v, 4); }

int32_t ToolHost::Create(int32_t hostChannel, int32_t format) {
    Set(qv::kRecNewAssignment, -1);
    Set(qv::kRecArgA, format);
    Set(qv::kRecArgB, hostChannel);
    FxMainHandler(qv::kHandlerCreateAssignment);
    return Get(qv::kRecNewAssignment);
}

bool ToolHost::Load(int32_t slot, const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t> buf(chunk);
    buf.resize(9276, 0);
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(buf.data())));
    Set(qv::kRecArgC, 1);
    FxMainHandler(qv::kHandlerLoadState);
    return Get(qv::kRecArgC) == 0;
}

std::vector<uint8_t> ToolHost::Save(int32_t slot) {
    std::vector<uint8_t> buf(9276, 0);
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(buf.data())));
    Set(qv::kRecArgB, 0);
    FxMainHandler(qv::kHandlerSaveState);
    int32_t n = Get(qv::kRecArgB);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

void ToolHost::ShowPanel(int32_t slot, int32_t hostChannel) {
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgB, hostChannel);
    Set(qv::kRecArgC, 0);
    FxMainHandler(qv::kHandlerShowPanel);
}

int32_t ToolHost::Start(int32_t slot, int32_t format, int32_t transport, uint32_t markStart, uint32_t markEnd) {
    Set(qv::kRecKeyFeedWanted, 0);
    Set(qv::kRecArgA, slot);
    Set(qv::kRecArgB, format);
    Set(qv::kRecTransportState, transport);
    Set(qv::kRecMarkStart, static_cast<int32_t>(markStart));
    Set(qv::kRecMarkEnd, static_cast<int32_t>(markEnd));
    FxMainHandler(qv::kHandlerStartPass);
    if (Get(qv::kRecKeyFeedWanted) != 1) return -1;
    keyBuffer_ = qv::AddressFromWord(static_cast<uint32_t>(Get(qv::kRecArgData)));
    return keyBuffer_ ? Get(qv::kRecArgD) : -1;
}

void ToolHost::Stop(int32_t slot) {
    Set(qv::kRecArgA, slot);
    FxMainHandler(qv::kHandlerStopPass);
}

uint32_t ToolHost::Process(int32_t slot, void* buffer, uint32_t bytes, int32_t format, uint32_t position) {
    Set(qv::kRecBufferBytes, static_cast<int32_t>(bytes));
    Set(qv::kRecProcessSwitch, 2);
    Set(qv::kRecSampleFormat, format);
    Set(qv::kRecBufferPosition, static_cast<int32_t>(position));
    FxProcessBuffer(slot, buffer);
    return static_cast<uint32_t>(Get(qv::kRecBufferBytes));
}

void ToolHost::Tick(uint32_t playPosition) {
    Set(qv::kRecPlayPosition, static_cast<int32_t>(playPosition));
    FxChangePosition();
}

}  // namespace qvtool
