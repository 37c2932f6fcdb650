// The command-line host's side of the plug-in: the shared record, the host
// window that takes the plug-in's commands, and the calls of the four
// exports in the order the host makes them. One per process at a time,
// because the plug-in keeps one record for its whole life.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

struct EditCommand {
    uint32_t code;
    int32_t lParam;
};

class ToolHost {
public:
    ToolHost(uint32_t sampleRate, uint32_t bufferFrames);
    ~ToolHost();
    ToolHost(const ToolHost&) = delete;
    ToolHost& operator=(const ToolHost&) = delete;

    // The buffer size the record announces, in frames of the widest format.
    uint32_t BufferFrames() const { return bufferFrames_; }

    // CreateAssignment; the new slot, or -1.
    int32_t Create(int32_t hostChannel, int32_t format);
    // LoadState with a single-assignment chunk; true when it was taken.
    bool Load(int32_t slot, const std::vector<uint8_t>& chunk);
    // SaveState for one slot; the chunk as the plug-in wrote it.
    std::vector<uint8_t> Save(int32_t slot);
    // ShowPanel: the panel's assignment (the offline functions work on it).
    void ShowPanel(int32_t slot, int32_t hostChannel);
    // StartPass. When the assignment wants a host channel as its key, the
    // channel comes back in keyChannel and the address to fill in keyBuffer.
    // Returns the host channel (0-based) whose audio the host is to deliver
    // into KeyBuffer() before each of this slot's buffers, or -1.
    int32_t Start(int32_t slot, int32_t format, int32_t transport, uint32_t markStart = 0, uint32_t markEnd = 0);
    void* KeyBuffer() const { return keyBuffer_; }
    // StopPass.
    void Stop(int32_t slot);
    // One buffer through FxProcessBuffer: `bytes` valid, room for 1000
    // frames more behind them; returns the byte count the plug-in left.
    uint32_t Process(int32_t slot, void* buffer, uint32_t bytes, int32_t format, uint32_t position);
    // PlayPosition and FxChangePosition.
    void Tick(uint32_t playPosition);

    // The edit commands received since the last clear, in order.
    std::vector<EditCommand> edits;
    // Message boxes the plug-in asked for (text, caption), answered with OK.
    std::vector<std::string> messages;

    int32_t Get(uint32_t off) const;
    void Set(uint32_t off, int32_t v);

    static ToolHost* current;

private:
    std::vector<uint8_t> record_;
    uint32_t window_ = 0;
    uint32_t bufferFrames_;
    void* keyBuffer_ = nullptr;
};

}  // namespace qvtool
