// The panel's edits handed to the audio thread and the Engine's values handed
// back: in order, nothing lost, the panel's own edits never undone by older
// values, nothing published while no panel is open.
#include "formats/panel_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace qv;
using namespace qv::formats;

namespace {

// What the audio thread was told, as text: "b3 s3=7 e3".
struct Recorder final : BridgeEditSink {
    std::string told;
    void Add(const std::string& s) { told += (told.empty() ? "" : " ") + s; }
    void GestureBegins(int32_t n) override { Add("b" + std::to_string(n)); }
    void Set(int32_t n, int32_t v) override { Add("s" + std::to_string(n) + "=" + std::to_string(v)); }
    void GestureEnds(int32_t n) override { Add("e" + std::to_string(n)); }
};

std::string Taken(PanelBridge& b) {
    Recorder r;
    b.Take(r);
    return r.told;
}

TEST(PanelBridge, EditsReachTheAudioThreadInGestureOrder) {
    const std::string ks = std::to_string(kParamKeySource);
    struct Case {
        const char* name;
        void (*panel)(PanelBridge&);
        std::string expected;
    };
    const Case cases[] = {
        {"a drag: the latest value of each slot, once",
         [](PanelBridge& b) {
             b.Begin(GateThreshold);
             for (int v = 10; v <= 40; v += 10) b.Edit(GateThreshold, v);
             b.Edit(GateOn, 1);  // moved by a link
         },
         "b" + std::to_string(GateThreshold) + " s" + std::to_string(GateThreshold) + "=40 s" + std::to_string(GateOn) +
             "=1"},
        {"a click: start, value, end in one call",
         [](PanelBridge& b) {
             b.Begin(CompOn);
             b.Edit(CompOn, 1);
             b.End();
         },
         "b" + std::to_string(CompOn) + " s" + std::to_string(CompOn) + "=1 e" + std::to_string(CompOn)},
        {"the key source, outside the set, without a gesture", [](PanelBridge& b) { b.Edit(kParamKeySource, 1); },
         "s" + ks + "=1"},
        {"numbers the bridge does not know change nothing",
         [](PanelBridge& b) {
             b.Begin(-1);
             b.Edit(kParamCount, 3);
             b.Edit(99999, 3);
             b.End();
         },
         ""},
    };
    for (const Case& c : cases) {
        PanelBridge b;
        c.panel(b);
        EXPECT_EQ(Taken(b), c.expected) << c.name;
        EXPECT_FALSE(b.Waiting()) << c.name;
        EXPECT_EQ(Taken(b), "") << c.name << ": taken twice";
    }
}

TEST(PanelBridge, AGestureEndedAndBegunAgainBetweenTwoCallsStaysOpen) {
    PanelBridge b;
    b.Begin(GateFloor);
    b.Edit(GateFloor, 5);
    EXPECT_EQ(Taken(b), "b" + std::to_string(GateFloor) + " s" + std::to_string(GateFloor) + "=5");
    b.End();
    b.Begin(GateFloor);
    b.Edit(GateFloor, 6);
    // The first one ends after its last value, the second stays open.
    EXPECT_EQ(Taken(b),
              "s" + std::to_string(GateFloor) + "=6 e" + std::to_string(GateFloor) + " b" + std::to_string(GateFloor));
    b.End();
    EXPECT_EQ(Taken(b), "e" + std::to_string(GateFloor));
    // A new gesture on another box ends the one under way.
    b.Begin(GateFloor);
    b.Begin(CompRatio);
    EXPECT_EQ(Taken(b),
              "b" + std::to_string(GateFloor) + " b" + std::to_string(CompRatio) + " e" + std::to_string(GateFloor));
}

TEST(PanelBridge, PublishedValuesNeverUndoAnEditThatWaits) {
    Engine engine(true);
    PanelBridge b;
    BridgeValues got{};
    // Closed: nothing is published.
    b.Publish(engine);
    EXPECT_FALSE(b.Published(&got));

    b.SetOpen(true);
    b.Publish(engine);
    ASSERT_TRUE(b.Published(&got));
    EXPECT_EQ(got.v[BridgeSlotOf(GateThreshold)], engine.Value(GateThreshold));
    EXPECT_FALSE(b.Published(&got)) << "the same values read twice";

    // The panel sets a value; values published before the audio thread took it are held back.
    b.Edit(GateThreshold, 17);
    b.Publish(engine);
    EXPECT_FALSE(b.Published(&got));
    struct Apply final : BridgeEditSink {
        Engine& e;
        explicit Apply(Engine& engine) : e(engine) {}
        void GestureBegins(int32_t) override {}
        void Set(int32_t n, int32_t v) override { e.Set(n, v, false); }
        void GestureEnds(int32_t) override {}
    } apply(engine);
    EXPECT_TRUE(b.Take(apply));
    b.Publish(engine);
    ASSERT_TRUE(b.Published(&got));
    EXPECT_EQ(got.v[BridgeSlotOf(GateThreshold)], 17);

    // The host's automation comes back to the panel.
    engine.Set(kParamKeySource, 1, false);
    b.Publish(engine);
    ASSERT_TRUE(b.Published(&got));
    EXPECT_EQ(got.v[BridgeSlotOf(kParamKeySource)], 1);

    b.SetOpen(false);
    engine.Set(GateThreshold, 3, false);
    b.Publish(engine);
    EXPECT_FALSE(b.Published(&got));
}

TEST(PanelBridge, SlotsAndNumbersRoundTrip) {
    for (int32_t s = 0; s < kBridgeSlots; ++s) EXPECT_EQ(BridgeSlotOf(NumberOfBridgeSlot(s)), s);
    EXPECT_EQ(BridgeSlotOf(kParamCount), -1);
    EXPECT_EQ(NumberOfBridgeSlot(kBridgeSlots), -1);
}

// Two threads as a host runs them: the panel drags a value up step by step
// while the audio thread takes and publishes as fast as it can. Every value
// the panel reads back is one it set, never one older than its latest set
// once that was taken, and the last one arrives. (ThreadSanitizer runs this
// too.)
TEST(PanelBridge, ADragWhileTheAudioThreadRunsLosesNothingAndNeverGoesBack) {
    Engine engine(true);
    PanelBridge b;
    b.SetOpen(true);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        struct Apply final : BridgeEditSink {
            Engine& e;
            explicit Apply(Engine& engine) : e(engine) {}
            void GestureBegins(int32_t) override {}
            void Set(int32_t n, int32_t v) override { e.Set(n, v, false); }
            void GestureEnds(int32_t) override {}
        } apply(engine);
        while (!stop.load()) {
            b.Take(apply);
            b.Publish(engine);
        }
    });
    const int32_t top = ParamHighest(GateThreshold);
    int32_t lastRead = engine.Value(GateThreshold);
    b.Begin(GateThreshold);
    for (int32_t v = 0; v <= top; ++v) {
        b.Edit(GateThreshold, v);
        BridgeValues got;
        if (b.Published(&got)) {
            const int32_t r = got.v[BridgeSlotOf(GateThreshold)];
            ASSERT_EQ(r, v) << "values adopted while nothing waits are the latest set";
            lastRead = r;
        }
    }
    b.End();
    BridgeValues got{};
    while (b.Waiting() || !b.Published(&got)) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(got.v[BridgeSlotOf(GateThreshold)], top);
    EXPECT_LE(lastRead, top);
}

}  // namespace
