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

namespace qvvst3::test {
namespace {

// Random changes of the parameters that keep the output audible.
std::vector<TimedChange> RandomChanges(const Instance& inst, size_t frames, uint64_t seed, int count) {
    std::vector<v3_param_info> infos;
    for (const v3_param_info& i : inst.ParamInfos())
        if ((i.flags & V3_PARAM_CAN_AUTOMATE) && i.param_id != kBypass && i.param_id != kOutLevel) infos.push_back(i);
    std::vector<TimedChange> changes;
    Random rng(seed);
    for (int i = 0; i < count; ++i) {
        const v3_param_info& p = infos[rng.Next() % infos.size()];
        changes.push_back({rng.Next() % frames, p.param_id,
                           static_cast<double>(rng.Between(0, static_cast<uint32_t>(p.step_count))) / p.step_count});
    }
    return changes;
}

struct Job {
    Stereo in, key;
    std::vector<TimedChange> changes;
    BlockPlan plan;
};

std::unique_ptr<Instance> Ready() {
    auto inst = NewInstance();
    if (!inst) return inst;
    SetChain(*inst);
    SetByText(*inst, {{kKeySource, "Side-chain"}});
    if (!inst->SideChain(true)) return nullptr;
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
        auto inst = Ready();
        ASSERT_TRUE(inst && inst->Activate(48000));
        ASSERT_TRUE(Render(*inst, jobs[j].in, &jobs[j].key, jobs[j].plan, alone[j], jobs[j].changes));
    }

    std::unique_ptr<Instance> running[2] = {Ready(), Ready()};
    ASSERT_TRUE(running[0] && running[1]);
    for (auto& inst : running) ASSERT_TRUE(inst->Activate(48000));
    Stereo together[2];
    bool rendered[2] = {false, false};
    std::atomic<int> finished{0};
    std::vector<std::thread> audio;
    for (int j = 0; j < 2; ++j)
        audio.emplace_back([&, j] {
            rendered[j] = Render(*running[j], jobs[j].in, &jobs[j].key, jobs[j].plan, together[j], jobs[j].changes);
            finished.fetch_add(1);
        });
    // The main thread meanwhile, as a host's does.
    int rounds = 0;
    size_t badStates = 0;
    while (finished.load() < 2 || rounds < 3) {
        for (auto& inst : running)
            if (inst->Save().size() != 168) ++badStates;
        auto other = NewInstance();
        if (other) {
            SetChain(*other);
            for (const v3_param_info& i : other->ParamInfos()) other->Text(i.param_id, other->Normalized(i.param_id));
            if (other->Activate(44100)) {
                Stereo in = Material(3000, 44100, static_cast<uint64_t>(rounds)), out;
                Render(*other, in, nullptr, {1000}, out);
            }
        }
        ++rounds;
    }
    for (auto& t : audio) t.join();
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
    const Stereo in = Material(48000, 48000, 40);
    auto inst = Ready();
    ASSERT_TRUE(inst && inst->Activate(48000));
    std::atomic<bool> done{false};
    Stereo out;
    bool rendered = true;
    std::thread audio([&] {
        for (int pass = 0; pass < 12 && rendered; ++pass) rendered = Render(*inst, in, nullptr, {64}, out);
        done = true;
    });
    int loads = 0;
    size_t refused = 0, wrong = 0;
    Random rng(41);
    while (!done.load() || loads < 10) {
        const std::vector<uint8_t>& s = states[loads % 2];
        // The component only: the controller is the main thread's, as in a host.
        MemoryStream stream(s, 1 + loads % 5);
        if (inst->C()->set_state(inst->Component(), stream.Get()) != V3_OK) ++refused;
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
    std::printf("%d states loaded while the audio thread ran\n", loads);
}

#ifndef _WIN32
// Inside setProcessing, process (with points, links, a state handed over,
// the gain reduction's output changes, the transport playing, jumping and
// stopping) and parameter flushes: no heap call, no lock, no system call.
TEST(Purity, NothingAllocatesLocksOrCallsTheSystemInsideProcess) {
    // The watch sees the module's own calls: creating an instance allocates.
    purity::Clear();
    {
        purity::Scope inside;
        auto made = NewInstance();
    }
    EXPECT_GT(purity::Count(purity::kAlloc), 0u) << "the heap watch does not see the plug-in's allocations";
    purity::Clear();

    auto inst = Ready();
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->Activate(48000, 4096));
    ASSERT_EQ(inst->P()->set_processing(inst->Processor(), 0), V3_OK);
    auto maker = NewInstance();
    SetByText(*maker, {{kCompOn, "On"}, {kKeySource, "Side-chain"}, {kNormalize, "80%"}});
    const std::vector<uint8_t> state = maker->Save();
    const size_t frames = 48000;
    Stereo in = Material(frames, 48000, 50), key = Material(frames, 48000, 51), out(frames);
    std::vector<TimedChange> changes = RandomChanges(*inst, frames, 52, 200);
    // The compressor's switch tells at the end that the state was taken.
    std::erase_if(changes, [](const TimedChange& c) { return c.id == kCompOn; });
    // Every block's points made beforehand.
    const uint32_t block = 480;
    std::vector<std::unique_ptr<ParamChanges>> points;
    for (size_t b = 0; b < frames / block; ++b) points.push_back(std::make_unique<ParamChanges>(64, 64));
    for (const TimedChange& c : changes)
        points[c.frame / block]->Add(c.id, static_cast<int32_t>(c.frame % block), c.value);
    points[7]->Add(kNormalize, 5, 0);
    points[7]->Add(kNormalize, 9, Norm(kNormalize, 60));  // moves the limiter: output changes
    ParamChanges flushed, back(64, 65536);
    flushed.Add(kPkLimit, 0, 0);
    MemoryStream stream(state, 3);
    v3_process_context ctx{};
    ctx.sample_rate = 48000;
    inst->SetContext(&ctx);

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
            processed = inst->P()->set_processing(inst->Processor(), 1) == V3_OK;
        }
        for (size_t b = 0; b < points.size() && processed; ++b) {
            // The main thread's part: taken at the next call.
            if (b == 40) inst->C()->set_state(inst->Component(), stream.Get());
            // Playing from -1000, a jump at block 30, stopped from block 60 on.
            ctx.state = b < 60 ? V3_PROCESS_CTX_PLAYING : 0;
            ctx.project_time_in_samples = static_cast<int64_t>(b * block) - (b < 30 ? 1000 : 77777);
            float* i[2] = {in.ch[0].data() + b * block, in.ch[1].data() + b * block};
            float* k[2] = {key.ch[0].data() + b * block, key.ch[1].data() + b * block};
            float* o[2] = {out.ch[0].data() + b * block, out.ch[1].data() + b * block};
            purity::Scope inside;
            processed = inst->ProcessChannels(i, b % 3 == 0 ? nullptr : k, o, block, points[b].get(), &back) == V3_OK;
            if (b == 80) inst->Flush(flushed, &back);
        }
        purity::Scope inside;
        inst->P()->set_processing(inst->Processor(), 0);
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
    double moved = -1;
    EXPECT_TRUE(back.Last(kPkLimitOn, &moved) || back.Last(kNormalizeOn, &moved)) << "no output changes";
    EXPECT_EQ(back.Refused(), 0u);
    // The state handed over was taken.
    auto probe = NewInstance();
    ASSERT_EQ(probe->Load(inst->Save()), V3_OK);
    EXPECT_EQ(probe->Normalized(kCompOn), 1.0);
    std::printf("watched: heap%s%s; %zu process calls\n", purity::WatchesLocks() ? ", locks" : "",
                purity::WatchesSystemCalls() ? ", system calls" : "", points.size());
}
#endif

}  // namespace
}  // namespace qvvst3::test
