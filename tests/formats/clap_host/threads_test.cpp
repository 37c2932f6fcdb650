// The plug-in on a host's threads: instances processing on audio threads at
// once while the main thread creates, reads, saves and loads; and what the
// audio thread may not do inside process (no allocation, lock or system call).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support.h"

#ifndef _WIN32
#include <sys/syscall.h>
#include <unistd.h>

#include "purity.h"

namespace purity = qvhost::purity;
#endif

namespace qvclap::test {
namespace {

std::vector<TimedChange> RandomChanges(const Instance& inst, size_t frames, uint64_t seed, int count) {
    std::vector<TimedChange> changes;
    Random rng(seed);
    std::vector<clap_param_info_t> infos;
    for (const clap_param_info_t& i : inst.ParamInfos())
        if ((i.flags & CLAP_PARAM_IS_AUTOMATABLE) && i.id != kBypass && i.id != kOutLevel) infos.push_back(i);
    for (int i = 0; i < count; ++i) {
        const clap_param_info_t& p = infos[rng.Next() % infos.size()];
        changes.push_back(
            {rng.Next() % frames, p.id, p.min_value + (p.max_value - p.min_value) * (rng.Next() % 10001) / 10000.0});
    }
    return changes;
}

struct Job {
    Stereo in, key;
    std::vector<TimedChange> changes;
    BlockPlan plan;
};

std::unique_ptr<Instance> Ready(const Job&) {
    auto inst = NewInstance();
    if (!inst) return inst;
    SetChain(*inst);
    SetByText(*inst, {{kKeySource, "Side-chain"}});
    if (!inst->Activate(48000)) return nullptr;
    return inst;
}

// Two instances render on two threads at once, each exactly as it renders
// alone, while the main thread reads their values, saves their states, and
// creates, runs and destroys other instances.
TEST(Threads, TwoInstancesOnTwoThreadsAtOnce) {
    const size_t frames = 2 * 48000;
    auto probe = NewInstance();
    ASSERT_TRUE(probe);
    Job jobs[2] = {
        {Material(frames, 48000, 30), Material(frames, 48000, 31), RandomChanges(*probe, frames, 32, 60), {256}},
        {Material(frames, 48000, 33),
         Material(frames, 48000, 34),
         RandomChanges(*probe, frames, 35, 60),
         {0, 36, 2048}}};
    Stereo alone[2];
    for (int j = 0; j < 2; ++j) {
        auto inst = Ready(jobs[j]);
        ASSERT_TRUE(inst && inst->StartProcessing());
        ASSERT_TRUE(Render(*inst, jobs[j].in, &jobs[j].key, jobs[j].plan, alone[j], jobs[j].changes));
    }

    std::unique_ptr<Instance> running[2] = {Ready(jobs[0]), Ready(jobs[1])};
    ASSERT_TRUE(running[0] && running[1]);
    Stereo together[2];
    bool rendered[2] = {false, false};
    std::atomic<int> finished{0};
    std::vector<std::thread> audio;
    for (int j = 0; j < 2; ++j)
        audio.emplace_back([&, j] {
            rendered[j] = running[j]->StartProcessing() &&
                          Render(*running[j], jobs[j].in, &jobs[j].key, jobs[j].plan, together[j], jobs[j].changes);
            running[j]->StopProcessing();
            finished.fetch_add(1);
        });
    // The main thread meanwhile, as a host's does.
    int rounds = 0;
    size_t badValues = 0, badStates = 0;
    const std::vector<clap_param_info_t> infos = probe->ParamInfos();
    while (finished.load() < 2 || rounds < 3) {
        for (auto& inst : running) {
            for (const clap_param_info_t& i : infos) {
                double v = -1;
                if (!inst->Value(i.id, &v) || v < i.min_value || v > i.max_value) ++badValues;
            }
            if (inst->Save().size() != 168) ++badStates;
        }
        auto other = NewInstance();
        if (other) {
            SetChain(*other);
            if (other->Activate(44100) && other->StartProcessing()) {
                Stereo in = Material(3000, 44100, static_cast<uint64_t>(rounds)), out;
                Render(*other, in, nullptr, {1000}, out);
            }
        }
        ++rounds;
    }
    for (auto& t : audio) t.join();
    EXPECT_EQ(badValues, 0u);
    EXPECT_EQ(badStates, 0u);
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        ASSERT_TRUE(rendered[j]);
        EXPECT_TRUE(together[j] == alone[j]);
    }
    std::printf("main thread: %d rounds while the two audio threads ran\n", rounds);
}

// States loaded on the main thread while the audio thread processes: each is
// handed over whole, and the last one is what the instance holds at the end.
TEST(Threads, StatesLoadedWhileProcessing) {
    std::vector<uint8_t> states[2];
    for (int s = 0; s < 2; ++s) {
        auto maker = NewInstance();
        ASSERT_TRUE(maker);
        if (s == 0) SetChain(*maker);
        SetByText(*maker, {{kOutLevel, s == 0 ? "-6" : "+3"}, {kGateReverse, s == 0 ? "Off" : "On"}});
        states[s] = maker->Save();
    }
    Job job{Material(48000, 48000, 40), {}, {}, {64}};
    auto inst = Ready(job);
    ASSERT_TRUE(inst);
    std::atomic<bool> done{false};
    Stereo out;
    bool rendered = false;
    std::thread audio([&] {
        rendered = inst->StartProcessing();
        for (int pass = 0; pass < 12 && rendered; ++pass) rendered = Render(*inst, job.in, nullptr, job.plan, out);
        inst->StopProcessing();
        done = true;
    });
    int loads = 0;
    size_t refused = 0, wrong = 0;
    Random rng(41);
    while (!done.load() || loads < 10) {
        const std::vector<uint8_t>& s = states[loads % 2];
        if (!inst->Load(s, 1 + loads % 5)) ++refused;
        // A save a moment later, while the audio thread may be taking the state.
        volatile uint32_t spin = rng.Next() % 50000;
        while (spin > 0) spin = spin - 1;
        if (inst->Save() != s) ++wrong;
        ++loads;
    }
    audio.join();
    ASSERT_TRUE(rendered);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(inst->Save(), states[(loads - 1) % 2]);
    // The audio thread takes the last one at its next call.
    Stereo in(256), o(256);
    ASSERT_TRUE(inst->StartProcessing());
    ASSERT_NE(inst->Process(in, nullptr, o, 0, 256), CLAP_PROCESS_ERROR);
    double v = -1;
    ASSERT_TRUE(inst->Value(kGateReverse, &v));
    EXPECT_EQ(v, (loads - 1) % 2 == 0 ? 0 : 1);
    std::printf("%d states loaded while the audio thread ran\n", loads);
}

#ifndef _WIN32
// Inside start_processing, process (with events, links, a state handed over,
// the meter's events and the values published for the panel), flush, reset
// and stop_processing: no heap call, no lock, no system call.
TEST(Purity, NothingAllocatesLocksOrCallsTheSystemInsideProcess) {
    // The watch sees the module's own calls: creating an instance allocates.
    purity::Clear();
    {
        purity::Scope inside;
        auto made = NewInstance();
    }
    EXPECT_GT(purity::Count(purity::kAlloc), 0u) << "the heap watch does not see the plug-in's allocations";
    purity::Clear();

    // With its panel made (no window needed): each call publishes the
    // Engine's values for it.
    auto inst = Instance::Create(Loaded(), kId, HostOffer{true, false, true});
    ASSERT_TRUE(inst);
    if (inst->Gui()) {
        ASSERT_TRUE(inst->Gui()->create(inst->Plugin(), CLAP_WINDOW_API_X11, false));
    }
    SetChain(*inst);
    ASSERT_TRUE(inst->Activate(48000, 1, 4096));
    auto maker = NewInstance();
    SetByText(*maker, {{kCompOn, "On"}, {kKeySource, "Side-chain"}, {kNormalize, "80%"}});
    const std::vector<uint8_t> state = maker->Save();
    const size_t frames = 48000;
    Stereo in = Material(frames, 48000, 50), key = Material(frames, 48000, 51), out(frames);
    std::vector<TimedChange> changes = RandomChanges(*inst, frames, 52, 200);
    // The compressor's switch tells at the end that the state was taken.
    std::erase_if(changes, [](const TimedChange& c) { return c.id == kCompOn; });
    // Every block's events made beforehand.
    const uint32_t block = 480;
    std::vector<InputEvents> events(frames / block);
    for (const TimedChange& c : changes)
        events[c.frame / block].Add({static_cast<uint32_t>(c.frame % block), c.id, c.value});
    events[7].Add({5, kNormalize, 0});
    events[7].Add({9, kNormalize, 60});  // moves the limiter and the switch: output events
    InputEvents flushed;
    flushed.Add({0, kPkLimit, 0});
    OutputEvents outEvents(65536);

    uint64_t selfCheck = 0;
    bool processed = true;
    const bool installed = purity::AudioThread([&] {
        // The trap sees this thread's calls.
        {
            purity::Scope inside;
            syscall(SYS_getppid);
        }
        selfCheck = purity::Count(purity::kSystemCall);
        purity::Clear();
        {
            purity::Scope inside;
            processed = inst->StartProcessing();
        }
        for (size_t b = 0; b < events.size() && processed; ++b) {
            if (b == 40) inst->Load(state, 3);  // the main thread's part: taken at the next call
            float* i[2] = {in.ch[0].data() + b * block, in.ch[1].data() + b * block};
            float* k[2] = {key.ch[0].data() + b * block, key.ch[1].data() + b * block};
            float* o[2] = {out.ch[0].data() + b * block, out.ch[1].data() + b * block};
            purity::Scope inside;
            processed = inst->ProcessChannels(i, b % 3 == 0 ? nullptr : k, o, block, &events[b], &outEvents) !=
                        CLAP_PROCESS_ERROR;
            if (b == 60) inst->Reset();
            if (b == 80) inst->Params()->flush(inst->Plugin(), flushed.Get(), outEvents.Get());
        }
        purity::Scope inside;
        inst->StopProcessing();
    });
    ASSERT_TRUE(installed) << "the system call trap could not be installed";
    ASSERT_TRUE(processed);
    if (purity::WatchesSystemCalls()) {
        EXPECT_EQ(selfCheck, 1u) << "the system call trap does not see this thread";
    }
    EXPECT_EQ(purity::Count(purity::kAlloc) + purity::Count(purity::kFree) + purity::Count(purity::kLock) +
                  purity::Count(purity::kSystemCall),
              0u)
        << purity::Report();
    EXPECT_GT(outEvents.Values().size(), 2u);
    double v = -1;
    ASSERT_TRUE(inst->Value(kCompOn, &v));
    EXPECT_EQ(v, 1) << "the state handed over was taken";
    std::printf("watched: heap%s%s; %zu process calls, %zu output events\n", purity::WatchesLocks() ? ", locks" : "",
                purity::WatchesSystemCalls() ? ", system calls" : "", events.size(), outEvents.Values().size());
}
#endif

}  // namespace
}  // namespace qvclap::test
