// The plug-in as a VST3 host sees it, case by case as the format's validator
// checks a plug-in: the factory and its classes, the lifecycle, the buses and
// their arrangements, the set-up at every rate, processing (no frames, any
// block size, in place or not, any input, the silence flags), parameters
// (info, texts, normalized values, points at their offset, the links), state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "test_support.h"

namespace qvvst3::test {
namespace {

// Both speaker bits together. It is the arrangement the bus tests offer and the one they expect to
// read back from the three buses.
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;

// An instance made and activated on construction, which the Instance destructor stops and releases
// when the scope ends. EXPECT is used because a constructor cannot return from a failed ASSERT, so
// a failed creation leaves inst null. Tests therefore check run.inst before the first use of the
// arrow, which hands out the bare pointer unchecked.
struct Live {
    std::unique_ptr<Instance> inst;
    explicit Live(double rate = 48000, int32_t maxFrames = 16384) : inst(NewInstance()) {
        if (inst) {
            EXPECT_TRUE(inst->Activate(rate, maxFrames));
        }
    }
    Instance* operator->() { return inst.get(); }
};

// --- the factory and its classes ---

// The class ids hosts keep in their projects: never to change.
const v3_tuid kProcessorId = V3_ID(0x6103DE91, 0x569A49F1, 0x81D0A8EF, 0x96081370);
const v3_tuid kControllerId = V3_ID(0x4AA66535, 0x66BD4BE3, 0xAAD5156F, 0xE036AC7B);
const v3_tuid kLowLatencyProcessorId = V3_ID(0x6AEA3A7B, 0x7622440C, 0xACA9E666, 0xEBB2D979);
const v3_tuid kLowLatencyControllerId = V3_ID(0x4FD67445, 0x77044A6C, 0xBDD1120D, 0xBCE11277);

// Asks for the same four indices through the three generations of class info and holds the answers
// against one table, so a host reading the old interface and one reading the new see the same
// plug-in. The order matters too: Module::ProcessorClass with an empty name takes the first audio
// module class, which has to stay the standard processor.
TEST(Factory, InfoAndClasses) {
    const Module& m = Loaded();
    v3_plugin_factory** f = m.Factory();
    v3_factory_info fi{};
    ASSERT_EQ(v3_cpp_obj(f)->get_factory_info(f, &fi), V3_OK);
    EXPECT_STREQ(fi.vendor, "Parlin");
    EXPECT_EQ(fi.flags & 0x10, 0x10) << "strings in UTF-16";
    // An ASSERT because the loop below indexes its four-row table and the factory by the same
    // number; with another count the rows would no longer match the classes.
    ASSERT_EQ(v3_cpp_obj(f)->num_classes(f), 4);
    // The later factory interfaces are null when the module has none, and the loop dereferences
    // both.
    ASSERT_TRUE(m.Factory2() && m.Factory3());
    struct Want {
        const uint8_t* id;
        const char* category;
        const char* name;
        const char* subCategories;
    };
    // The standard plug-in's pair first, then the low-latency one's.
    const Want want[] = {{kProcessorId, kAudioModuleClass, "Quorvanel", "Fx|Dynamics"},
                         {kControllerId, kControllerClass, "Quorvanel", ""},
                         {kLowLatencyProcessorId, kAudioModuleClass, "Quorvanel (low latency)", "Fx|Dynamics"},
                         {kLowLatencyControllerId, kControllerClass, "Quorvanel (low latency)", ""}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(std::string(want[i].name) + ", " + want[i].category);
        v3_class_info c1{};
        v3_class_info_2 c2{};
        v3_class_info_3 c3{};
        ASSERT_EQ(v3_cpp_obj(f)->get_class_info(f, i, &c1), V3_OK);
        ASSERT_EQ(v3_cpp_obj(m.Factory2())->get_class_info_2(m.Factory2(), i, &c2), V3_OK);
        ASSERT_EQ(v3_cpp_obj(m.Factory3())->get_class_info_utf16(m.Factory3(), i, &c3), V3_OK);
        EXPECT_TRUE(v3_tuid_match(c1.class_id, want[i].id));
        EXPECT_TRUE(v3_tuid_match(c2.class_id, want[i].id));
        EXPECT_TRUE(v3_tuid_match(c3.class_id, want[i].id));
        EXPECT_STREQ(c1.category, want[i].category);
        EXPECT_STREQ(c2.category, want[i].category);
        EXPECT_STREQ(c3.category, want[i].category);
        EXPECT_STREQ(c1.name, want[i].name);
        EXPECT_STREQ(c2.name, want[i].name);
        // The third generation carries its texts as UTF-16, so name, vendor and version go through
        // Narrow with the field's 64 units before they are compared. The category and the
        // sub-categories are plain char there as well and compare directly.
        EXPECT_EQ(Narrow(c3.name, 64), want[i].name);
        EXPECT_EQ(c1.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(c2.sub_categories, want[i].subCategories);
        EXPECT_STREQ(c3.sub_categories, want[i].subCategories);
        EXPECT_STREQ(c2.vendor, "Parlin");
        EXPECT_EQ(Narrow(c3.vendor, 64), "Parlin");
        EXPECT_STREQ(c2.version, "1.0.0");
        EXPECT_EQ(Narrow(c3.version, 64), "1.0.0");
        // rfind with position 0 can match only at the very start, so this asks whether the text
        // begins with "VST 3": "VST 3.x" gives 0, while a text with the words further on gives
        // npos.
        EXPECT_EQ(std::string(c2.sdk_version).rfind("VST 3", 0), 0u) << c2.sdk_version;
        EXPECT_EQ(c2.class_flags, c3.class_flags);
    }
    // Ties the id in this file to the text the other tests pass to NewInstance to get the
    // low-latency class. If either changed alone, those tests would ask for a class that is not
    // there.
    EXPECT_EQ(ClassIdText(kLowLatencyProcessorId), kLowLatencyClass);
    v3_class_info none{};
    // The indices just outside the range 0 to 3, one past the end and one before the start, have
    // to return an error.
    EXPECT_NE(v3_cpp_obj(f)->get_class_info(f, 4, &none), V3_OK);
    EXPECT_NE(v3_cpp_obj(f)->get_class_info(f, -1, &none), V3_OK);
}

// Runs pairs of class id and interface id through create_instance, then follows the reference
// count of what was made down to zero. The last loop checks that a processor names the controller
// of its own pair, since a host finds the controller by that id alone.
TEST(Factory, CreatesTheClassesAsked) {
    v3_plugin_factory** f = Loaded().Factory();
    // Sets the result to a non-null marker before the call. A refusal has to overwrite it with
    // null, so a factory that returns an error and leaves the pointer alone is caught by the null
    // check in the loop.
    auto create = [f](const uint8_t* cid, const uint8_t* iid, void** obj) {
        *obj = reinterpret_cast<void*>(1);
        return v3_cpp_obj(f)->create_instance(f, cid, iid, obj);
    };
    // An id that no class and no interface here has. It serves twice in the table, once as the
    // class asked for and once as the interface.
    const v3_tuid otherId = V3_ID(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
    struct Case {
        const char* what;
        const uint8_t* cid;
        const uint8_t* iid;
        bool made;
    };
    const Case cases[] = {
        {"processor as IComponent", kProcessorId, v3_component_iid, true},
        {"processor as FUnknown", kProcessorId, v3_funknown_iid, true},
        {"processor as IAudioProcessor", kProcessorId, v3_audio_processor_iid, true},
        {"processor as IProcessContextRequirements", kProcessorId, v3_process_context_requirements_iid, true},
        {"processor as IEditController (a class of its own)", kProcessorId, v3_edit_controller_iid, false},
        {"controller as IEditController", kControllerId, v3_edit_controller_iid, true},
        {"controller as IUnitInfo", kControllerId, v3_unit_information_iid, true},
        {"controller as IComponent", kControllerId, v3_component_iid, false},
        {"low-latency processor as IComponent", kLowLatencyProcessorId, v3_component_iid, true},
        {"low-latency processor as IEditController", kLowLatencyProcessorId, v3_edit_controller_iid, false},
        {"low-latency controller as IEditController", kLowLatencyControllerId, v3_edit_controller_iid, true},
        {"low-latency controller as IComponent", kLowLatencyControllerId, v3_component_iid, false},
        {"an unknown class", otherId, v3_component_iid, false},
        {"an unknown interface", kProcessorId, otherId, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* obj = nullptr;
        const v3_result r = create(c.cid, c.iid, &obj);
        EXPECT_EQ(r == V3_OK, c.made);
        if (!c.made) {
            EXPECT_EQ(obj, nullptr);
            continue;
        }
        ASSERT_NE(obj, nullptr);
        // One reference, the host's: a query adds one, each release takes one.
        auto* unknown = static_cast<v3_funknown**>(obj);
        // The count traced: creation leaves 1, the query makes it 2, ref returns 3 and unref
        // returns 2. The release through the second pointer returns 1 and the last one 0. The
        // numbers come out so only if both pointers share one count, whichever interface was asked
        // for at creation.
        void* other = nullptr;
        ASSERT_EQ((*unknown)->query_interface(obj, v3_funknown_iid, &other), V3_OK);
        EXPECT_EQ((*unknown)->ref(obj), 3u);
        EXPECT_EQ((*unknown)->unref(obj), 2u);
        EXPECT_EQ((*static_cast<v3_funknown**>(other))->unref(other), 1u);
        EXPECT_EQ((*unknown)->unref(obj), 0u);
    }
    // Each processor names its own pair's controller, and asks for the
    // transport's state and position in the process context.
    for (auto [processor, controller] :
         {std::pair{kProcessorId, kControllerId}, std::pair{kLowLatencyProcessorId, kLowLatencyControllerId}}) {
        void* obj = nullptr;
        ASSERT_EQ(create(processor, v3_component_iid, &obj), V3_OK);
        auto** c = static_cast<v3_component**>(obj);
        // Zeroed first, so a call that reports success without writing the id fails the
        // comparison.
        v3_tuid named{};
        EXPECT_EQ(v3_cpp_obj(c)->get_controller_class_id(c, named), V3_OK);
        EXPECT_TRUE(v3_tuid_match(named, controller)) << ClassIdText(named);
        void* req = nullptr;
        ASSERT_EQ((*static_cast<v3_funknown**>(obj))->query_interface(obj, v3_process_context_requirements_iid, &req),
                  V3_OK);
        auto** r = static_cast<v3_process_context_requirements**>(req);
        // Compared for equality and not bit by bit: asking for one more item of the context fails
        // as much as forgetting one of these two.
        EXPECT_EQ(v3_cpp_obj(r)->get_process_context_requirements(r),
                  static_cast<uint32_t>(V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TRANSPORT_STATE));
        // Two references are held here, one from the creation and one from the query. Both are
        // given back, or the object would outlive the loop.
        v3_cpp_obj_unref(r);
        v3_cpp_obj_unref(c);
    }
}

// The low-latency plug-in: 255 frames, the parameters but the limiter's and
// the normalizer's, which neither its controller nor its processor takes; a
// state with the limiter on loads, plays with it off and saves back as it came.
TEST(Factory, LowLatencyPlugin) {
    // Two instances from the same module, one of each processor class, held side by side so that
    // the parameter lists can be compared and a state can go from one to the other.
    auto low = NewInstance(kLowLatencyClass), standard = NewInstance();
    ASSERT_TRUE(low && standard);
    EXPECT_EQ(low->P()->get_latency_samples(low->Processor()), kLowLatency);
    std::set<uint32_t> ids, all;
    for (const v3_param_info& i : low->ParamInfos()) ids.insert(i.param_id);
    for (const v3_param_info& i : standard->ParamInfos()) all.insert(i.param_id);
    // Each of the four ids must be listed by the standard plug-in and absent from the low-latency
    // one. Erasing it from the standard set as well leaves the rest to be compared as a whole
    // after the loop, which shows that these four are the sole difference.
    for (uint32_t id : {kPkLimit, kPkLimitOn, kNormalize, kNormalizeOn}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(all.count(id) && !ids.count(id));
        all.erase(id);
        EXPECT_EQ(low->Text(id, 1), "");
        EXPECT_TRUE(std::isnan(low->ValueOfText(id, "On")));
        EXPECT_NE(low->E()->set_parameter_normalised(low->Controller(), id, 1), V3_OK);
    }
    EXPECT_EQ(ids, all);
    SetByText(*standard, {{kPkLimit, "80%"}, {kNormalize, "95%"}, {kCompOn, "On"}});
    const std::vector<uint8_t> state = standard->Save();
    // Hands the state over in reads of at most 7 bytes, 24 of them for the 168 bytes of a state,
    // so a plug-in that expects one read to fill its buffer fails here.
    ASSERT_EQ(low->Load(state, 7), V3_OK);
    EXPECT_EQ(low->Text(kCompOn, low->Normalized(kCompOn)), "On");
    // Points for the values it does not show change nothing, a shown one does.
    ParamChanges points, back;
    for (uint32_t id : {kPkLimit, kPkLimitOn, kNormalize, kNormalizeOn}) points.Add(id, 0, 0);
    points.Add(kGateOn, 0, 1);
    // Flush reaches the processor without telling the controller. The processor therefore has to
    // turn the hidden ids away itself and cannot lean on the controller's refusal checked above.
    low->Flush(points, &back);
    EXPECT_EQ(back.OutOfOrder() + back.Refused(), 0u);
    for (const auto& q : back.Queues()) EXPECT_TRUE(ids.count(q->Id())) << "a value it does not show: " << q->Id();
    // The state must differ after the gate point, which shows that the flush did arrive. Once the
    // gate is set back to 0 the bytes must equal the loaded state again. Had a zero for one of the
    // four hidden values been taken, the second comparison would fail.
    EXPECT_NE(low->Save(), state);
    low->Set(kGateOn, 0);
    EXPECT_EQ(low->Save(), state);
    // The limiter stays off: a click at full scale comes out as it went in, 255 frames later.
    ASSERT_TRUE(low->Activate(48000));
    EXPECT_EQ(low->P()->get_latency_samples(low->Processor()), kLowLatency);
    // The state that has the limiter on goes in once more while the instance is active, so the
    // render below shows that it stays off on this path too.
    ASSERT_EQ(low->Load(state), V3_OK);
    Stereo in(2048), out;
    in.ch[0][100] = 0.999f;
    in.ch[1][100] = -0.999f;
    ASSERT_TRUE(Render(*low, in, nullptr, {128}, out));
    // The expected sample is the input taken to a whole word by Word and divided by 8388608, which
    // is 2 to the 23rd, not the input float itself. The click enters at frame 100 and is due at
    // 100 + 255 = 355.
    EXPECT_EQ(out.ch[0][100 + kLowLatency], static_cast<float>(Word(0.999f)) / 8388608.0f);
    EXPECT_EQ(out.ch[1][100 + kLowLatency], static_cast<float>(Word(-0.999f)) / 8388608.0f);
    // One sample in each channel and nothing else. A limiter at work would change the level or
    // spread gain changes around the click.
    EXPECT_EQ(NonZero(out), 2u);
}

// --- lifecycle ---

TEST(Lifecycle, InitializeAndTerminateTwice) {
    // Goes to the factory directly, since Instance::Create would initialize the objects just once.
    // Asking for the base interface lets the processor and the controller run through the same
    // code.
    v3_plugin_factory** f = Loaded().Factory();
    for (const uint8_t* cid : {kProcessorId, kControllerId}) {
        void* obj = nullptr;
        ASSERT_EQ(v3_cpp_obj(f)->create_instance(f, cid, v3_plugin_base_iid, &obj), V3_OK);
        auto** base = static_cast<v3_plugin_base**>(obj);
        for (int round = 0; round < 2; ++round) {
            // The host context is null here, so initialize has to succeed without one, and a
            // second time after a terminate on the same object.
            EXPECT_EQ(v3_cpp_obj_initialize(base, nullptr), V3_OK);
            EXPECT_EQ(v3_cpp_obj_terminate(base), V3_OK);
        }
        v3_cpp_obj_unref(base);
    }
    // Whole instances, twice over, each processing.
    for (int round = 0; round < 2; ++round) {
        // The instance of the first round is destroyed at the end of the loop body, before the
        // second is made, so state left behind in the module by a full life would show in the
        // second.
        Live run;
        ASSERT_TRUE(run.inst);
        Stereo in = Material(4096, 48000, 1), out;
        ASSERT_TRUE(Render(*run.inst, in, nullptr, {512}, out));
        EXPECT_TRUE(AllNormal(out));
    }
}

// setProcessing off and on again changes nothing in the stream; setActive
// off and on again keeps the latency, with what was in flight coming out first.
TEST(Lifecycle, ProcessingAndActiveOffAndOnAgain) {
    // Two parts. The first toggles setProcessing between blocks and compares with an undisturbed
    // run. The second deactivates with a click still inside the latency and looks for it after the
    // next activation.
    const Stereo in = Material(48000, 48000, 2);
    Stereo straight;
    {
        Live run;
        ASSERT_TRUE(run.inst);
        SetChain(*run.inst);
        ASSERT_TRUE(Render(*run.inst, in, nullptr, {1000}, straight));
    }
    Live run;
    ASSERT_TRUE(run.inst);
    SetChain(*run.inst);
    // Sized beforehand because Process writes its frames at the given offset of an output that is
    // already there.
    Stereo toggled(in.Frames());
    for (size_t at = 0; at < in.Frames(); at += 1000) {
        // With blocks of 1000 this holds at 0, 7000, 14000 and so on to 42000, seven times in the
        // 48 blocks. The calls go straight to the interface, because Deactivate would also switch
        // setActive off, and that is the second part's subject.
        if (at % 7000 == 0) {
            EXPECT_EQ(run->P()->set_processing(run->Processor(), 0), V3_OK);
            EXPECT_EQ(run->P()->set_processing(run->Processor(), 1), V3_OK);
        }
        ASSERT_EQ(run->Process(in, nullptr, toggled, at, 1000), V3_OK);
    }
    EXPECT_TRUE(toggled == straight) << FirstDifference(toggled, straight);

    // A click at 3000, deactivated at 4000 (the click in flight), another at
    // 700 after the new activation.
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Live r;
        ASSERT_TRUE(r.inst);
        // The limit lies above the clicks of 0.5 and 0.25, so their levels must come out exactly
        // as they went in.
        SetByText(*r.inst, {{kPkLimit, "90%"}});
        Stereo first(4000), second(6000), out1, out2;
        first.ch[0][3000] = first.ch[1][3000] = 0.5f;
        second.ch[0][700] = 0.25f;
        second.ch[1][700] = -0.25f;
        ASSERT_TRUE(Render(*r.inst, first, nullptr, {333}, out1));
        r->Deactivate();
        // The first activation ran at 48000. One round keeps that rate and the other doubles it,
        // and the frames in flight and the latency in frames have to survive both.
        ASSERT_TRUE(r->Activate(rate));
        EXPECT_EQ(r->P()->get_latency_samples(r->Processor()), kLatency);
        ASSERT_TRUE(Render(*r.inst, second, nullptr, {333}, out2));
        // None of the first click may be out yet, which needs a latency of at least 1000 frames.
        // The unsigned 3000 + kLatency - 4000 below relies on the same condition.
        EXPECT_EQ(NonZero(out1), 0u);
        // Collects the frames where either channel sounds. Exactly two are allowed: the old click
        // at kLatency - 1000 of the new stream, since 1000 frames had already passed after it, and
        // the new one a full latency after frame 700. A click lost, repeated or smeared changes
        // the count.
        std::vector<std::pair<size_t, float>> seen;
        for (size_t i = 0; i < out2.Frames(); ++i)
            if (out2.ch[0][i] != 0 || out2.ch[1][i] != 0) seen.push_back({i, out2.ch[0][i]});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].first, 3000 + kLatency - 4000);
        EXPECT_EQ(seen[0].second, 0.5f);
        EXPECT_EQ(seen[1].first, 700 + kLatency);
        EXPECT_EQ(out2.ch[1][700 + kLatency], -0.25f);
    }
}

// --- buses ---

TEST(Buses, CountsAndInfo) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    v3_component* c = inst->C();
    v3_component** self = inst->Component();
    EXPECT_EQ(c->get_bus_count(self, V3_AUDIO, V3_INPUT), 2);
    EXPECT_EQ(c->get_bus_count(self, V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(c->get_bus_count(self, V3_EVENT, V3_INPUT), 0);
    EXPECT_EQ(c->get_bus_count(self, V3_EVENT, V3_OUTPUT), 0);
    struct Bus {
        int32_t direction, index;
        const char* name;
        int32_t type;
        uint32_t flags;
    };
    for (const Bus& b :
         {Bus{V3_INPUT, 0, "Input", V3_MAIN, V3_DEFAULT_ACTIVE}, Bus{V3_INPUT, 1, "Side-chain", V3_AUX, 0},
          Bus{V3_OUTPUT, 0, "Output", V3_MAIN, V3_DEFAULT_ACTIVE}}) {
        SCOPED_TRACE(b.name);
        v3_bus_info info{};
        // Name, type, flags and channel count come from the component, while the arrangement is
        // asked of the processor interface below. Both views of a bus have to agree on stereo.
        ASSERT_EQ(c->get_bus_info(self, V3_AUDIO, b.direction, b.index, &info), V3_OK);
        EXPECT_EQ(info.media_type, V3_AUDIO);
        EXPECT_EQ(info.direction, b.direction);
        EXPECT_EQ(info.channel_count, 2);
        EXPECT_EQ(Narrow(info.bus_name, 128), b.name);
        EXPECT_EQ(info.bus_type, b.type);
        EXPECT_EQ(info.flags, b.flags);
        v3_speaker_arrangement a = 0;
        ASSERT_EQ(inst->P()->get_bus_arrangement(inst->Processor(), b.direction, b.index, &a), V3_OK);
        EXPECT_EQ(a, kStereo);
    }
    // Buses that do not exist: one past the last input and the last output, a negative index, an
    // event bus and a direction that is neither input nor output. Reading their info and
    // activating them must both be refused.
    v3_bus_info info{};
    v3_speaker_arrangement a = 0;
    using Bus3 = std::tuple<int32_t, int32_t, int32_t>;
    for (auto [media, direction, index] :
         {Bus3{V3_AUDIO, V3_INPUT, 2}, Bus3{V3_AUDIO, V3_OUTPUT, 1}, Bus3{V3_AUDIO, V3_INPUT, -1},
          Bus3{V3_EVENT, V3_INPUT, 0}, Bus3{V3_AUDIO, 7, 0}}) {
        SCOPED_TRACE(std::to_string(media) + " " + std::to_string(direction) + " " + std::to_string(index));
        EXPECT_NE(c->get_bus_info(self, media, direction, index, &info), V3_OK);
        EXPECT_NE(c->activate_bus(self, media, direction, index, 1), V3_OK);
        // The arrangement call takes no media type. For the event case it would be asked about
        // direction input and index 0, which is the real main input, and would rightly succeed.
        if (media == V3_AUDIO) {
            EXPECT_NE(inst->P()->get_bus_arrangement(inst->Processor(), direction, index, &a), V3_OK);
        }
    }
    EXPECT_EQ(inst->P()->can_process_sample_size(inst->Processor(), V3_SAMPLE_32), V3_OK);
    // Has to agree with setup_processing, which the Setup tests expect to refuse the 64-bit size.
    EXPECT_NE(inst->P()->can_process_sample_size(inst->Processor(), V3_SAMPLE_64), V3_OK);
    EXPECT_EQ(inst->P()->get_latency_samples(inst->Processor()), kLatency);
    EXPECT_EQ(inst->P()->get_tail_samples(inst->Processor()), 0u);
}

// The plug-in takes one set of arrangements, two stereo inputs and one stereo output. A refusal
// has to be V3_FALSE and must leave the buses as they were, which the read-back after each case
// checks.
TEST(Buses, StereoArrangementsTakenOthersRefused) {
    constexpr v3_speaker_arrangement kMono = V3_SPEAKER_M, kSurround = 0x3F;  // 5.1: L R C LFE Ls Rs
    struct Case {
        const char* what;
        std::vector<v3_speaker_arrangement> in, out;
        bool taken;
    };
    const Case cases[] = {
        {"stereo, stereo side-chain, stereo", {kStereo, kStereo}, {kStereo}, true},
        {"mono main input", {kMono, kStereo}, {kStereo}, false},
        {"mono side-chain", {kStereo, kMono}, {kStereo}, false},
        {"mono output", {kStereo, kStereo}, {kMono}, false},
        {"5.1 everywhere", {kSurround, kSurround}, {kSurround}, false},
        {"no side-chain bus", {kStereo}, {kStereo}, false},
        {"three input buses", {kStereo, kStereo, kStereo}, {kStereo}, false},
        {"no output", {kStereo, kStereo}, {}, false},
        {"two outputs", {kStereo, kStereo}, {kStereo, kStereo}, false},
        {"nothing", {}, {}, false},
    };
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies, because the call takes pointers to non-const arrays and the table is const. An
        // empty list is passed with a count of 0, so its pointer must not be read.
        std::vector<v3_speaker_arrangement> in = c.in, out = c.out;
        const v3_result r =
            inst->P()->set_bus_arrangements(inst->Processor(), in.data(), static_cast<int32_t>(in.size()), out.data(),
                                            static_cast<int32_t>(out.size()));
        EXPECT_EQ(r, c.taken ? V3_OK : V3_FALSE);
        // What the host reads back afterwards: stereo, whatever was asked.
        for (auto [direction, index] : {std::pair{V3_INPUT, 0}, std::pair{V3_INPUT, 1}, std::pair{V3_OUTPUT, 0}}) {
            v3_speaker_arrangement a = 0;
            ASSERT_EQ(inst->P()->get_bus_arrangement(inst->Processor(), direction, index, &a), V3_OK);
            EXPECT_EQ(a, kStereo);
        }
    }
    // And it still runs in stereo.
    ASSERT_TRUE(inst->Activate(48000));
    // 20000 frames are enough for sound to get past the latency, so a non-zero output shows that
    // the refused requests did not stop the processing.
    Stereo in = Material(20000, 48000, 4), out;
    ASSERT_TRUE(Render(*inst, in, nullptr, {1024}, out));
    EXPECT_GT(NonZero(out), 0u);
}

// The key comes from the side-chain bus only once the host activates it;
// until then (or with no buffers on it) the side-chain key is silent.
TEST(Buses, SideChainOnlyWhenActivated) {
    // One input rendered with four ways of supplying the key, told apart by comparing outputs. The
    // render with the bus active and zeros on it is the yardstick for a silent key.
    const Stereo in = Material(48000, 48000, 4), key = Material(48000, 48000, 9), silence(48000);
    auto render = [&](bool activate, const Stereo* k) {
        Live run;
        Stereo out;
        // A lambda that returns a value cannot use ASSERT, so a failed creation returns an empty
        // output. Two empty outputs would compare equal, but the check that keyed and silentKey
        // differ would then fail.
        if (!run.inst) return out;
        SetChain(*run.inst);
        SetByText(*run.inst, {{kKeySource, "Side-chain"}});
        if (activate) {
            EXPECT_TRUE(run->SideChain(true));
        }
        EXPECT_TRUE(Render(*run.inst, in, k, {1000}, out));
        return out;
    };
    const Stereo keyed = render(true, &key), inactive = render(false, &key), silentKey = render(true, &silence),
                 noBuffers = render(true, nullptr);
    EXPECT_TRUE(AllNormal(keyed));
    // Guards the comparisons after it: if the key had no effect on this material, the other
    // renders would equal the silent one without proving that the key was cut off.
    EXPECT_FALSE(keyed == silentKey) << "the side-chain changes nothing";
    EXPECT_TRUE(inactive == silentKey) << FirstDifference(inactive, silentKey);
    EXPECT_TRUE(noBuffers == silentKey) << FirstDifference(noBuffers, silentKey);
    // Activated and then deactivated again: silent again.
    Live run;
    // The key is still handed over on the bus during this render. What silences it is the
    // deactivation, not missing buffers.
    ASSERT_TRUE(run.inst);
    SetChain(*run.inst);
    SetByText(*run.inst, {{kKeySource, "Side-chain"}});
    ASSERT_TRUE(run->SideChain(true));
    ASSERT_TRUE(run->SideChain(false));
    Stereo out;
    ASSERT_TRUE(Render(*run.inst, in, &key, {1000}, out));
    EXPECT_TRUE(out == silentKey) << FirstDifference(out, silentKey);
}

// --- set-up ---

TEST(Setup, RatesTakenAndRefused) {
    // First rates that must be taken, among them a fractional one, each on a fresh instance with
    // the chain running. Then set-ups that must be refused, all on a single instance, so that
    // something left over from one could show in the next.
    for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0,
                        768000.0, 44100.5}) {
        SCOPED_TRACE(rate);
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        SetChain(*inst);
        ASSERT_TRUE(inst->Activate(rate, 4096));
        // A quarter of a second, but at least three latencies. The latency is a fixed number of
        // frames, so at a low rate a quarter second may be too short: at 8000 Hz it is 2000
        // frames. Without the minimum the check for non-zero output could see nothing but the
        // latency's silence.
        const Stereo in = Material(std::max<size_t>(static_cast<size_t>(rate) / 4, 3 * kLatency),
                                   std::max<uint32_t>(static_cast<uint32_t>(rate), 8000), 6);
        Stereo out;
        ASSERT_TRUE(Render(*inst, in, nullptr, {4096}, out));
        EXPECT_TRUE(AllNormal(out));
        EXPECT_GT(NonZero(out), 0u);
    }
    const double inf = std::numeric_limits<double>::infinity();
    struct Refused {
        double rate;
        int32_t sampleSize, maxBlock;
    };
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    // Before any set-up there is no rate: activation is refused.
    EXPECT_NE(inst->C()->set_active(inst->Component(), 1), V3_OK);
    for (const Refused& r :
         {Refused{999, V3_SAMPLE_32, 512}, Refused{0, V3_SAMPLE_32, 512}, Refused{-48000, V3_SAMPLE_32, 512},
          Refused{std::nan(""), V3_SAMPLE_32, 512}, Refused{inf, V3_SAMPLE_32, 512},
          Refused{4000001, V3_SAMPLE_32, 512}, Refused{48000, V3_SAMPLE_64, 512}, Refused{48000, 7, 512},
          Refused{48000, V3_SAMPLE_32, -1}}) {
        SCOPED_TRACE(std::to_string(r.rate) + " " + std::to_string(r.sampleSize) + " " + std::to_string(r.maxBlock));
        // The fields in order are the mode, the sample size, the largest block and the rate. One
        // of them is out of range in each row, and the others are values an accepted set-up could
        // have.
        v3_process_setup setup{V3_REALTIME, r.sampleSize, r.maxBlock, r.rate};
        EXPECT_EQ(inst->P()->setup_processing(inst->Processor(), &setup), V3_FALSE);
        EXPECT_NE(inst->C()->set_active(inst->Component(), 1), V3_OK) << "a refused set-up was taken";
    }
    // Nothing was left half done: a set-up it takes still activates.
    EXPECT_TRUE(inst->Activate(48000));
}

// --- processing ---

TEST(Processing, DefaultsPassTheInputThroughLate) {
    // With the default settings the plug-in is a plain delay. The first kLatency frames are zero,
    // and frame i after them is the input's frame i - kLatency taken to a whole word and back. The
    // comparison is exact, so the slightest gain or filter left in the path fails it.
    Live run;
    ASSERT_TRUE(run.inst);
    const Stereo in = Material(48000, 48000, 7);
    Stereo out;
    ASSERT_TRUE(Render(*run.inst, in, nullptr, {}, out));
    for (size_t i = 0; i < in.Frames(); ++i)
        for (int c = 0; c < 2; ++c) {
            const float want = i < kLatency ? 0.0f : static_cast<float>(Word(in.ch[c][i - kLatency])) / 8388608.0f;
            ASSERT_EQ(out.ch[c][i], want) << "frame " << i << " channel " << c;
        }
}

// Block sizes 1, 7, 512, the maximum and random ones, in place and out of
// place, keyed from itself or the side-chain: all the same output.
TEST(Processing, BlockSizesAndPlacesGiveTheSameOutput) {
    // One reference in blocks of 1024 for each key source, then six block plans, each out of place
    // and in place: 24 renders that have to match bit for bit. State that advances per call
    // instead of per frame shows up as a difference.
    const Stereo in = Material(2 * 48000, 48000, 8), key = Material(2 * 48000, 48000, 9);
    // Used both as the maximum given to Activate and as the largest block rendered, so blocks of
    // exactly the announced maximum are covered.
    constexpr int32_t kMax = 8192;
    auto render = [&](const BlockPlan& plan, bool sideChain, bool inPlace) {
        Live run(48000, kMax);
        Stereo out;
        if (!run.inst) return out;
        SetChain(*run.inst);
        if (sideChain) {
            SetByText(*run.inst, {{kKeySource, "Side-chain"}, {kKeyEqLo, "200"}});
            EXPECT_TRUE(run->SideChain(true));
        }
        // The key is handed over in the self-keyed renders too, with its bus inactive, so the
        // output must not depend on its being there.
        EXPECT_TRUE(Render(*run.inst, in, &key, plan, out, {}, inPlace));
        EXPECT_EQ(run->SilenceFlagFaults(), 0u);
        return out;
    };
    for (bool sideChain : {false, true}) {
        SCOPED_TRACE(sideChain ? "side-chain" : "self");
        const Stereo reference = render({1024}, sideChain, false);
        // More than half of the 192000 samples in the two channels must be non-zero. Otherwise
        // equal outputs could just mean equal silence.
        EXPECT_GT(NonZero(reference), in.Frames());
        EXPECT_TRUE(AllNormal(reference));
        // The fields are the fixed size, the random seed and the largest random block. A plan with
        // a seed draws its sizes, so its first field is 0: {0, 12, 64} stands for sizes up to 64
        // from seed 12.
        const BlockPlan plans[] = {{1}, {7}, {512}, {kMax}, {0, 11, kMax}, {0, 12, 64}};
        for (const BlockPlan& plan : plans)
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE((plan.randomSeed ? "random sizes up to " + std::to_string(plan.maxBlock)
                                              : "blocks of " + std::to_string(plan.size)) +
                             (inPlace ? ", in place" : ""));
                const Stereo out = render(plan, sideChain, inPlace);
                EXPECT_TRUE(out == reference) << FirstDifference(out, reference);
            }
    }
}

// Hosts send parameter changes in calls that carry no audio. Such a call must succeed, take the
// changes, report the linked ones and leave the sample buffers alone.
TEST(Processing, NoFramesOrNoBuffersOnlyApplyTheChanges) {
    struct Case {
        const char* what;
        int32_t frames;
        bool in, out;
    };
    for (const Case& c : {Case{"0 frames, no buffers", 0, false, false}, Case{"0 frames with buffers", 0, true, true},
                          Case{"64 frames, no output buffers", 64, true, false}}) {
        SCOPED_TRACE(c.what);
        Live run;
        ASSERT_TRUE(run.inst);
        Stereo in = Material(64, 48000, 10), out(64);
        // A marker that the processing would not leave behind. If the call wrote audio, the first
        // sample would no longer be 7.
        for (float& x : out.ch[0]) x = 7.0f;
        ParamChanges changes, back;
        changes.Add(kCompRatio, 0, Norm(kCompRatio, 10));
        changes.Add(kNormalize, 0, Norm(kNormalize, 50));  // switches normalize on: comes back
        float* i[2] = {in.ch[0].data(), in.ch[1].data()};
        float* o[2] = {out.ch[0].data(), out.ch[1].data()};
        ASSERT_EQ(run->ProcessChannels(c.in ? i : nullptr, nullptr, c.out ? o : nullptr,
                                       static_cast<uint32_t>(c.frames), &changes, &back),
                  V3_OK);
        EXPECT_EQ(out.ch[0][0], 7.0f) << "audio was written";
        // The values are the processor's now: the state holds them.
        auto probe = NewInstance();
        ASSERT_TRUE(probe);
        ASSERT_EQ(probe->Load(run->Save()), V3_OK);
        EXPECT_EQ(probe->Normalized(kCompRatio), Norm(kCompRatio, 10));
        EXPECT_EQ(probe->Normalized(kNormalize), Norm(kNormalize, 50));
        // Starts outside the normalized range, so a value that was not filled in cannot pass for a
        // switch turned on.
        double moved = -1;
        EXPECT_TRUE(back.Last(kNormalizeOn, &moved));
        EXPECT_EQ(moved, 1.0);
    }
    // Calls the host gets wrong: negative frames, no data.
    Live run;
    ASSERT_TRUE(run.inst);
    // Built by hand, because Process and ProcessChannels take an unsigned frame count and cannot
    // express -1 or a missing data block.
    v3_process_data d = {};
    d.nframes = -1;
    d.symbolic_sample_size = V3_SAMPLE_32;
    EXPECT_EQ(run->P()->process(run->Processor(), &d), V3_INVALID_ARG);
    EXPECT_EQ(run->P()->process(run->Processor(), nullptr), V3_INVALID_ARG);
}

// Feeds NaN, infinities, subnormals and huge values through input and key. One such value can stay
// in a filter or an envelope for good, so the output is checked over the whole render and not just
// where the values stand.
TEST(Processing, ExtremeInputGivesNormalOutput) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::nanf(""),
                            -std::nanf(""),
                            inf,
                            -inf,
                            FLT_MIN / 2,
                            -FLT_MIN / 4,
                            std::numeric_limits<float>::denorm_min(),
                            1e30f,
                            -1e30f,
                            FLT_MAX,
                            -FLT_MAX,
                            1.5f};
    const size_t frames = 40000;
    Stereo in = Material(frames, 48000, 11), key = Material(frames, 48000, 12);
    Random rng(13);
    for (size_t i = 0; i < frames; ++i) {
        // Leaves every other run of 500 frames as ordinary material: 0 to 499 plain, 500 to 999
        // disturbed, and so on. The plain runs show whether the processing recovers.
        if ((i / 500) % 2 == 0) continue;
        // The channel alternates from frame to frame, and the key gets its value in the opposite
        // one, so both channels of both signals are hit. The seed is fixed, which makes a failure
        // repeatable.
        in.ch[i % 2][i] = values[rng.Next() % std::size(values)];
        key.ch[(i + 1) % 2][i] = values[rng.Next() % std::size(values)];
    }
    // 0 keeps the defaults, 1 adds the chain, 2 also listens to the side-chain and raises the
    // output. The key is handed over in all three, but its bus is activated in the last alone.
    for (int settings = 0; settings < 3; ++settings) {
        SCOPED_TRACE(settings);
        Live run;
        ASSERT_TRUE(run.inst);
        if (settings >= 1) SetChain(*run.inst);
        if (settings == 2) {
            SetByText(*run.inst, {{kKeySource, "Side-chain"}, {kOutLevel, "+20"}});
            ASSERT_TRUE(run->SideChain(true));
        }
        Stereo out;
        ASSERT_TRUE(Render(*run.inst, in, &key, {0, 21, 2048}, out));
        EXPECT_TRUE(AllNormal(out));
        EXPECT_EQ(run->SilenceFlagFaults(), 0u);
    }
}

// The output's silence flags say which channels are all zeros, block by
// block: the latency's silence, silence in, sound in.
TEST(Processing, SilenceFlagsOfTheOutput) {
    // Process compares each call's silence flags with the samples written and counts the wrong
    // ones. The test supplies the cases: silent blocks, blocks with sound in both channels, and
    // one with a click in the right channel alone, where the two flags must differ.
    Live run;
    ASSERT_TRUE(run.inst);
    Stereo in(40000), out;
    const Stereo sound = Material(10000, 48000, 14);
    for (int c = 0; c < 2; ++c) std::copy(sound.ch[c].begin(), sound.ch[c].end(), in.ch[c].begin() + 10000);
    in.ch[1][25000] = 0.5f;  // one channel alone
    ASSERT_TRUE(Render(*run.inst, in, nullptr, {500}, out));
    EXPECT_EQ(run->SilenceFlagFaults(), 0u);
    // There are 80 blocks of 500. The 10000 frames of sound touch at most 21 of them wherever the
    // latency puts them, and the click one more, so well over 40 stay silent. Fewer than 80 shows
    // that the flags are not simply set every time.
    EXPECT_GT(run->SilentBlocks(), 40u);
    EXPECT_LT(run->SilentBlocks(), 80u);
}

// --- parameters ---

struct ParamRow {
    uint32_t id;
    const char* title;
    // Both count in steps, and the normalized value is the step divided by steps: the compressor
    // ratio's default of 3 in 20 is 0.15, and a threshold's 320 in 320 is 1. A changed step count
    // would therefore move the meaning of automation already recorded.
    int32_t steps, def;
    int32_t unit;  // 1 Gate, 2 Compressor, 3 Key, 4 Output
    const char* units;
};

// What a session's automation and saved projects refer to: ids, steps and
// defaults never change.
const ParamRow kParamTable[] = {
    {kBypass, "Bypass", 1, 0, 4, ""},
    {kGateOn, "Gate on", 1, 0, 1, ""},
    {kGateReverse, "Gate reverse (duck)", 1, 0, 1, ""},
    {kGateAttack, "Gate attack", 120, 0, 1, "s"},
    {kGateRelease, "Gate release", 73, 48, 1, "s"},
    {kGateFloor, "Gate floor", 320, 0, 1, "dB"},
    {kGateThreshold, "Gate threshold", 320, 320, 1, "dB"},
    {kCompOn, "Compressor on", 1, 0, 2, ""},
    {kCompAttack, "Compressor attack", 120, 0, 2, "s"},
    {kCompRelease, "Compressor release", 73, 48, 2, "s"},
    {kCompRatio, "Compressor ratio", 20, 3, 2, ""},
    {kCompThreshold, "Compressor threshold", 320, 320, 2, "dB"},
    {kKeySource, "Key source", 1, 0, 3, ""},
    {kKeyEqHi, "Key EQ Hi (low-pass)", 243, 193, 3, "Hz"},
    {kKeyEqHiOn, "Key EQ Hi on", 1, 0, 3, ""},
    {kKeyEqLo, "Key EQ Lo (high-pass)", 243, 13, 3, "Hz"},
    {kKeyEqLoOn, "Key EQ Lo on", 1, 0, 3, ""},
    {kKeyListen, "Key listen", 1, 0, 3, ""},
    {kOutLevel, "Output level", 400, 320, 4, "dB"},
    {kPkLimit, "Peak limit", 100, 100, 4, ""},
    {kPkLimitOn, "Peak limit on", 1, 0, 4, ""},
    {kNormalize, "Normalize", 100, 98, 4, ""},
    {kNormalizeOn, "Normalize on", 1, 0, 4, ""},
};

// Compares what the controller publishes with the table above, then the gain reduction by itself,
// then the unit tree that groups them.
TEST(Params, InfoAndUnits) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst && inst->Units());
    const std::vector<v3_param_info> infos = inst->ParamInfos();
    ASSERT_EQ(static_cast<int32_t>(infos.size()), inst->E()->get_parameter_count(inst->Controller()));
    // One more than the table: the gain reduction is read-only, has no steps and is checked
    // separately below.
    ASSERT_EQ(infos.size(), std::size(kParamTable) + 1);
    v3_param_info none{};
    EXPECT_NE(inst->E()->get_parameter_info(inst->Controller(), static_cast<int32_t>(infos.size()), &none), V3_OK);
    EXPECT_NE(inst->E()->get_parameter_info(inst->Controller(), -1, &none), V3_OK);
    std::map<uint32_t, v3_param_info> byId;
    // emplace reports false for an id already present, so a repeated id fails here instead of
    // silently hiding one of the two parameters.
    for (const v3_param_info& i : infos) EXPECT_TRUE(byId.emplace(i.param_id, i).second) << i.param_id << " twice";
    for (const ParamRow& r : kParamTable) {
        SCOPED_TRACE(r.title);
        ASSERT_TRUE(byId.count(r.id));
        const v3_param_info& i = byId[r.id];
        EXPECT_EQ(Narrow(i.title, 128), r.title);
        EXPECT_GT(Narrow(i.short_title, 128).size(), 0u);
        EXPECT_EQ(Narrow(i.units, 128), r.units);
        EXPECT_EQ(i.step_count, r.steps);
        // Exact equality of doubles. It holds when the plug-in forms the same quotient of two
        // whole numbers; a default written as a rounded decimal would fail, for instance for 48 of
        // 73.
        EXPECT_EQ(i.default_normalised_value, static_cast<double>(r.def) / r.steps);
        EXPECT_EQ(i.unit_id, r.unit);
        EXPECT_EQ(i.flags, V3_PARAM_CAN_AUTOMATE | (r.id == kBypass ? V3_PARAM_IS_BYPASS : 0));
        // A new instance holds the defaults.
        EXPECT_EQ(inst->Normalized(r.id), i.default_normalised_value);
    }
    const v3_param_info& gr = byId[kGainReduction];
    EXPECT_EQ(Narrow(gr.title, 128), "Gain reduction");
    EXPECT_EQ(gr.flags, V3_PARAM_READ_ONLY);
    EXPECT_EQ(gr.step_count, 0);
    EXPECT_EQ(gr.unit_id, 4);
    EXPECT_EQ(Narrow(gr.units, 128), "dB");
    // The units: the root and the four groups under it.
    v3_unit_information* u = v3_cpp_obj(inst->Units());
    ASSERT_EQ(u->get_unit_count(inst->Units()), 5);
    const char* names[] = {"Quorvanel", "Gate", "Compressor", "Key", "Output"};
    for (int32_t k = 0; k < 5; ++k) {
        v3_unit_info info{};
        ASSERT_EQ(u->get_unit_info(inst->Units(), k, &info), V3_OK);
        EXPECT_EQ(info.id, k);
        // The root has id 0 and no parent, written as -1. The four groups have ids 1 to 4, which
        // the parameters' unit_id refers to, and hang from the root.
        EXPECT_EQ(info.parent_unit_id, k == 0 ? -1 : 0);
        EXPECT_EQ(Narrow(info.name, 128), names[k]);
        EXPECT_EQ(info.program_list_id, -1);
    }
    v3_unit_info bad{};
    EXPECT_NE(u->get_unit_info(inst->Units(), 5, &bad), V3_OK);
    EXPECT_EQ(u->get_program_list_count(inst->Units()), 0);
    EXPECT_EQ(inst->E()->create_view(inst->Controller(), "other"), nullptr) << "the editor is the only view";
    // The id is not in the published list, and asking for its value gives 0.
    EXPECT_EQ(inst->Normalized(16), 0.0) << "the key send is not published";
}

// Every step of every parameter to text and back, the normalized values at
// the ends and beyond them, and plain values.
TEST(Params, TextsAndNormalizedValues) {
    // The text of each step has to read back as exactly the same normalized value, so no two steps
    // of a parameter may share a text. Hosts let users type values, and a text that read back as a
    // neighbouring step would shift the setting.
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    v3_edit_controller* e = inst->E();
    v3_edit_controller** self = inst->Controller();
    size_t steps = 0;
    for (const v3_param_info& info : inst->ParamInfos()) {
        SCOPED_TRACE(Narrow(info.title, 128));
        const uint32_t id = info.param_id;
        const int32_t n = info.step_count;
        // A step count of 0 marks the continuous value, and dividing by it below would be
        // meaningless. Its range is 90 dB, so 0.5 reads as 45.0 dB and 1.0 gives 90 as the plain
        // value.
        if (n == 0) {  // the gain reduction
            EXPECT_EQ(inst->Text(id, 0), "0.0 dB");
            EXPECT_EQ(inst->Text(id, 0.5), "45.0 dB");
            EXPECT_EQ(inst->ValueOfText(id, "45.0 dB"), 0.5);
            EXPECT_EQ(e->normalised_parameter_to_plain(self, id, 1.0), 90.0);
            continue;
        }
        for (int32_t row = 0; row <= n; ++row) {
            const double v = static_cast<double>(row) / n;
            const std::string text = inst->Text(id, v);
            ASSERT_GT(text.size(), 0u) << row;
            EXPECT_EQ(inst->ValueOfText(id, text), v) << row << " '" << text << "'";
            EXPECT_EQ(e->normalised_parameter_to_plain(self, id, v), row);
            EXPECT_EQ(e->plain_parameter_to_normalised(self, id, row), v);
            ++steps;
        }
        // Between steps: the nearest; at and beyond the ends: the ends.
        EXPECT_EQ(inst->Text(id, 0.4 / n), inst->Text(id, 0));
        // Rounds to the nearest step, shown with a ratio of 20 steps: 0.4 / 20 = 0.02 still reads
        // as step 0, while 0.6 / 20 = 0.03 reads as step 1.
        EXPECT_EQ(inst->Text(id, 0.6 / n), inst->Text(id, 1.0 / n));
        EXPECT_EQ(inst->Text(id, -0.5), inst->Text(id, 0));
        EXPECT_EQ(inst->Text(id, 7.0), inst->Text(id, 1));
        EXPECT_EQ(e->normalised_parameter_to_plain(self, id, 2.0), n);
        EXPECT_EQ(e->plain_parameter_to_normalised(self, id, -3), 0.0);
        EXPECT_EQ(inst->Text(id, std::nan("")), "") << "NaN has no text";
        EXPECT_TRUE(std::isnan(inst->ValueOfText(id, "no such text")));
        // A host setting values beyond the ends gets the ends; NaN changes nothing.
        const double before = inst->Normalized(id);
        EXPECT_NE(e->set_parameter_normalised(self, id, std::nan("")), V3_OK);
        EXPECT_EQ(inst->Normalized(id), before);
        EXPECT_EQ(e->set_parameter_normalised(self, id, 1.5), V3_OK);
        EXPECT_EQ(inst->Normalized(id), 1.0);
        EXPECT_EQ(e->set_parameter_normalised(self, id, -1e9), V3_OK);
        EXPECT_EQ(inst->Normalized(id), 0.0);
    }
    EXPECT_EQ(inst->Text(12345, 0), "");
    EXPECT_NE(e->set_parameter_normalised(self, 12345, 0.5), V3_OK);
    // Shows that the loops really ran: with the table's step counts, the rows of the 23 parameters
    // come to 2485.
    EXPECT_GT(steps, 2000u);
    std::printf("%zu steps to text and back\n", steps);
}

// The same random changes give the same output whatever blocks carry them,
// and a point at offset t of a block is the point at the start of a block
// that begins at t.
TEST(Params, PointsTakeEffectAtTheirOffset) {
    // Two checks. Random changes over the whole signal must give one output under five block
    // plans. After that a single point is placed at chosen offsets, and the same block is split by
    // hand at that frame.
    const size_t frames = 2 * 48000;
    const Stereo in = Material(frames, 48000, 15), key = Material(frames, 48000, 16);
    Random rng(17);
    std::vector<TimedChange> changes;
    for (int i = 0; i < 120; ++i) {
        const ParamRow& p = kParamTable[rng.Next() % std::size(kParamTable)];
        if (p.id == kBypass || p.id == kOutLevel) continue;  // keep the output audible
        // The values lie exactly on steps. The list is in drawn order and not sorted by frame;
        // ParamChanges::Add puts the points of a queue in offset order.
        changes.push_back({rng.Next() % frames, p.id, static_cast<double>(rng.Between(0, p.steps)) / p.steps});
    }
    auto render = [&](const BlockPlan& plan) {
        Live run;
        Stereo out;
        if (!run.inst) return out;
        SetChain(*run.inst);
        // Activated because the random changes include the key source, so the side-chain may come
        // into use in the middle of the render.
        EXPECT_TRUE(run->SideChain(true));
        EXPECT_TRUE(Render(*run.inst, in, &key, plan, out, changes));
        return out;
    };
    const Stereo reference = render({1024});
    EXPECT_TRUE(AllNormal(reference));
    // With blocks of one frame every change sits at offset 0, while blocks of 4096 carry most at
    // offsets inside. Equal outputs mean that the offset is honoured to the frame.
    for (const BlockPlan& plan : {BlockPlan{1}, BlockPlan{100}, BlockPlan{4096}, BlockPlan{0, 18, 3000}}) {
        const Stereo out = render(plan);
        EXPECT_TRUE(out == reference) << plan.size << "/" << plan.randomSeed << ": " << FirstDifference(out, reference);
    }

    // One point at offset t of a 2048-frame block, against the same block split at t.
    for (uint32_t t : {1u, 300u, 1023u, 1024u, 1500u, 2047u}) {
        SCOPED_TRACE(t);
        Stereo whole, split;
        for (bool splitAt : {false, true}) {
            Live run;
            ASSERT_TRUE(run.inst);
            SetChain(*run.inst);
            Stereo& out = splitAt ? split : whole;
            out = Stereo(in.Frames());
            const double value = ValueOf(*run.inst, kCompThreshold, "-40");
            ParamChanges points;
            // Ten blocks of 2048 frames, with the change in block 4, which starts at frame 8192.
            // The blocks before it let the sound and the envelopes get going, and the ones after
            // it show whether a difference lingers.
            for (size_t b = 0; b < 10; ++b) {
                const size_t at = b * 2048;
                points.Clear();
                if (b == 4 && splitAt) {
                    // The first part of the split carries no point, and the second starts at frame
                    // t with the point at offset 0. For t = 2047 the parts are 2047 frames and 1
                    // frame.
                    ASSERT_EQ(run->Process(in, nullptr, out, at, t, &points), V3_OK);
                    points.Add(kCompThreshold, 0, value);
                    ASSERT_EQ(run->Process(in, nullptr, out, at + t, 2048 - t, &points), V3_OK);
                    continue;
                }
                if (b == 4) points.Add(kCompThreshold, static_cast<int32_t>(t), value);
                ASSERT_EQ(run->Process(in, nullptr, out, at, 2048, &points), V3_OK);
            }
        }
        EXPECT_TRUE(whole == split) << FirstDifference(whole, split);
    }
}

// Points of several parameters in one block, in several queues: taken in
// time order across the queues, at their offsets; points a host gets wrong
// (beyond the block, before its start, for unknown or read-only
// parameters) have a defined place or do nothing.
TEST(Params, PointsAcrossQueues) {
    const Stereo in = Material(20000, 48000, 18);
    Stereo across, oneByOne;
    for (bool split : {false, true}) {
        Live run;
        ASSERT_TRUE(run.inst);
        SetChain(*run.inst);
        Stereo& out = split ? oneByOne : across;
        out = Stereo(in.Frames());
        // The four points below alternate between two parameters, so each queue holds two of them.
        // A processor that emptied one queue before the other would apply the ratio at 100 after
        // the threshold at 2000, and the output would differ from the split run.
        ParamChanges points;
        // Block 2 (frames 8192..12287): ratio at 100 and 3000, threshold at 50 and 2000.
        const std::vector<std::tuple<int32_t, uint32_t, double>> at = {
            {50, kCompThreshold, Norm(kCompThreshold, 250)},
            {100, kCompRatio, Norm(kCompRatio, 12)},
            {2000, kCompThreshold, Norm(kCompThreshold, 200)},
            {3000, kCompRatio, Norm(kCompRatio, 1)}};
        for (size_t b = 0; b * 4096 < in.Frames(); ++b) {
            // The last block is short: 20000 - 4 * 4096 leaves 3616 frames.
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(4096, in.Frames() - b * 4096));
            points.Clear();
            if (b != 2) {
                // Both runs get these points one block after the comparison's points. The call
                // must still succeed with them, and the outputs must stay equal.
                if (b == 3) {
                    // Wrong points: for no parameter, for the read-only one, and NaN.
                    points.Add(777, 10, 1.0);
                    points.Add(kGainReduction, 10, 1.0);
                    points.Add(kGateFloor, 20, std::nan(""));
                }
                ASSERT_EQ(run->Process(in, nullptr, out, b * 4096, n, &points), V3_OK);
                continue;
            }
            if (!split) {
                for (auto [offset, id, value] : at) points.Add(id, offset, value);
                ASSERT_EQ(run->Process(in, nullptr, out, b * 4096, n, &points), V3_OK);
                continue;
            }
            // Cuts the block at each point into pieces of 50, 50, 1900, 1000 and finally 1096
            // frames, 4096 together. A point is added after the piece that ends at its offset, so
            // it opens the next piece at offset 0, and the first piece carries none.
            int32_t from = 0;
            for (auto [offset, id, value] : at) {
                ASSERT_EQ(run->Process(in, nullptr, out, b * 4096 + from, offset - from, &points), V3_OK);
                points.Clear();
                points.Add(id, 0, value);
                from = offset;
            }
            ASSERT_EQ(run->Process(in, nullptr, out, b * 4096 + from, n - from, &points), V3_OK);
        }
    }
    EXPECT_TRUE(across == oneByOne) << FirstDifference(across, oneByOne);
    // A point beyond the block's end takes effect at its end, one before its
    // start at its start.
    for (int32_t offset : {-5, 4096, 100000}) {
        SCOPED_TRACE(offset);
        Live run;
        ASSERT_TRUE(run.inst);
        Stereo o(4096);
        ParamChanges points;
        points.Add(kCompRatio, offset, Norm(kCompRatio, 9));
        ASSERT_EQ(run->Process(in, nullptr, o, 0, 4096, &points), V3_OK);
        // Reads the processor's value by way of a saved state, since the point never went to this
        // instance's controller.
        auto probe = NewInstance();
        ASSERT_EQ(probe->Load(run->Save()), V3_OK);
        EXPECT_EQ(probe->Normalized(kCompRatio), Norm(kCompRatio, 9));
    }
}

// The panel's links: a change moves other values. The processor reports
// each moved one as an output parameter change at the change's offset; the
// controller, told of the change by the host, reports each through the
// component handler as an edit.
TEST(Params, LinkedChangesComeBackToTheHost) {
    struct Case {
        const char* what;
        // Applied in the order written, and the order counts because the links act here as well:
        // setting the key frequency to 150 switches its band on, and only the entry after it
        // switches the band off for the case.
        std::vector<std::pair<uint32_t, int32_t>> before;  // rows, set first
        uint32_t id;
        int32_t row;
        std::map<uint32_t, int32_t> moved;
    };
    const Case cases[] = {
        {"normalize 0 to 50, limiter off at 0",
         {{kPkLimit, 0}, {kNormalize, 0}},
         kNormalize,
         50,
         {{kPkLimit, 100}, {kPkLimitOn, 1}, {kNormalizeOn, 1}}},
        {"normalize on with the limiter at 100", {}, kNormalizeOn, 1, {{kPkLimitOn, 1}}},
        {"limiter off switches normalize off", {{kNormalizeOn, 1}}, kPkLimitOn, 0, {{kNormalizeOn, 0}}},
        {"a key high frequency switches it on", {}, kKeyEqHi, 100, {{kKeyEqHiOn, 1}}},
        {"a value with no links", {}, kGateOn, 1, {}},
        {"a value set to what it is", {}, kCompRatio, 3, {}},
        // As hosts send every value again after a load: no link moves anything.
        {"a key frequency sent again, its band off", {{kKeyEqHi, 150}, {kKeyEqHiOn, 0}}, kKeyEqHi, 150, {}},
        {"a normalize level sent again, normalize off", {{kNormalize, 90}, {kNormalizeOn, 0}}, kNormalize, 90, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Live run;
        ASSERT_TRUE(run.inst);
        // Set tells the controller and the processor, so both start the case from the same values.
        // The edits this causes are then cleared from the handler, or they would be counted as the
        // case's own.
        for (const auto& [id, row] : c.before) run->Set(id, Norm(id, row));
        run->Handler().Clear();
        // The controller, as the host's controls tell it.
        ASSERT_EQ(run->E()->set_parameter_normalised(run->Controller(), c.id, Norm(c.id, c.row)), V3_OK);
        std::map<uint32_t, int32_t> edits;
        for (const Edit& e : run->Handler().Edits()) {
            // Turns the normalized value back into a step by dividing by the value of one step:
            // 0.5 / 0.01 = 50 for the normalize level. lround absorbs the rounding of the
            // division. A second edit for the same id fails the emplace.
            EXPECT_TRUE(edits.emplace(e.id, static_cast<int32_t>(std::lround(e.value / Norm(e.id, 1)))).second)
                << "twice: " << e.id;
        }
        // The map must match exactly, so the parameter the host changed may not come back as an
        // edit of its own. Each edit also has to lie between a begin and an end, which the next
        // two checks count.
        EXPECT_EQ(edits, c.moved);
        EXPECT_EQ(run->Handler().Unbalanced(), 0u);
        EXPECT_EQ(run->Handler().Open(), 0);
        for (const auto& [id, row] : c.moved) EXPECT_EQ(run->Normalized(id), Norm(id, row)) << id;
        // The processor, as a point at frame 123 of a block.
        ParamChanges points, back;
        // Only the controller was told so far, so the processor still holds the old value and has
        // to work out the links for itself. The reported points must carry the offset 123 of the
        // change that caused them.
        points.Add(c.id, 123, Norm(c.id, c.row));
        Stereo in(256), o(256);
        ASSERT_EQ(run->Process(in, nullptr, o, 0, 256, &points, &back), V3_OK);
        std::map<uint32_t, int32_t> reported;
        for (const auto& q : back.Queues()) {
            // A queue without points says nothing, and the meter may report in any call.
            if (q->Points().empty() || q->Id() == kGainReduction) continue;  // the meter, not a link
            ASSERT_EQ(q->Points().size(), 1u) << q->Id();
            EXPECT_EQ(q->Points()[0].offset, 123);
            reported[q->Id()] = static_cast<int32_t>(std::lround(q->Points()[0].value / Norm(q->Id(), 1)));
        }
        EXPECT_EQ(reported, c.moved);
        EXPECT_EQ(back.OutOfOrder(), 0u);
    }
}

// The gain reduction goes to the host as the read-only parameter's output
// changes; the host hands them to the controller, which shows them.
TEST(Params, GainReductionAsOutputChanges) {
    // Plays the host's part in showing a meter: take the value from the processor's output
    // changes, pass it to the controller and read it back there.
    Live run;
    ASSERT_TRUE(run.inst);
    SetByText(*run.inst, {{kCompOn, "On"}, {kCompThreshold, "-30"}, {kCompRatio, "10"}});
    const Stereo in = Material(188 * 1024, 48000, 19);  // whole blocks of 1024
    // Room is reserved once and the object cleared before each call, so the last value found is
    // known to come from this block.
    ParamChanges back(64, 4096);
    Stereo out;
    double deepest = 0;
    size_t reports = 0;
    for (size_t at = 0; at < in.Frames(); at += 1024) {
        back.Clear();
        // Each block is copied into a small buffer and processed in place at offset 0. The audio
        // result is not kept, because the test looks at the reports alone.
        Stereo part(1024);
        for (int c = 0; c < 2; ++c) std::copy_n(in.ch[c].begin() + at, 1024, part.ch[c].begin());
        ASSERT_EQ(run->Process(part, nullptr, part, 0, 1024, nullptr, &back), V3_OK);
        double v = -1;
        // A block without a report is allowed; the count after the loop asks for more than 5 in
        // the 188 blocks.
        if (!back.Last(kGainReduction, &v)) continue;
        ++reports;
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
        deepest = std::max(deepest, v);
        // The parameter is read-only for the user, but the controller has to accept it from the
        // host, or the display would have nothing to show.
        ASSERT_EQ(run->E()->set_parameter_normalised(run->Controller(), kGainReduction, v), V3_OK);
        EXPECT_EQ(run->Normalized(kGainReduction), v);
    }
    EXPECT_GT(reports, 5u);
    // The normalized 1 stands for 90 dB, so 3 dB of reduction is a value just above 0.033.
    EXPECT_GT(deepest * 90, 3.0) << "a 10:1 compressor 30 dB down reduces";
    EXPECT_NE(run->Text(kGainReduction, deepest).find(" dB"), std::string::npos);
}

// --- state ---

// Random values, saved; the state into a fresh instance by reads of several
// sizes; saved again, byte for byte the same; the controller follows it.
TEST(State, SavedLoadedAndSavedAgainIdentical) {
    Random rng(20);
    for (int round = 0; round < 20; ++round) {
        auto a = NewInstance();
        ASSERT_TRUE(a);
        // The links act while the values are set, so a later one can move an earlier one. That is
        // why the comparison below reads the values from the instance and does not use the drawn
        // ones.
        for (const ParamRow& r : kParamTable) a->Set(r.id, static_cast<double>(rng.Between(0, r.steps)) / r.steps);
        const std::vector<uint8_t> saved = a->Save();
        ASSERT_EQ(saved.size(), 168u);
        // The largest number of bytes per read, with 0 for as many as asked. At 1 the 168 bytes
        // take 168 reads, which a loader has to gather up itself.
        for (size_t step : {1u, 3u, 7u, 0u}) {
            SCOPED_TRACE("reads of " + std::to_string(step));
            auto b = NewInstance();
            ASSERT_TRUE(b);
            ASSERT_EQ(b->Load(saved, step), V3_OK);
            EXPECT_EQ(b->Save(), saved);
            for (const ParamRow& r : kParamTable) {
                if (r.id == kKeyListen) continue;  // not saved: a monitoring switch
                EXPECT_EQ(b->Normalized(r.id), a->Normalized(r.id)) << r.title;
            }
        }
    }
}

// The word of a state that holds a parameter, found as a host would: the
// bytes that change when that value alone changes.
size_t WordOf(uint32_t id, double a, double b) {
    // Two fresh instances that differ in one value are saved and compared byte by byte. The first
    // differing index is rounded down to a multiple of 4, as values sit in 32-bit words. A result
    // of 0 means no difference was found; the caller checks for it, since the state's tag sits
    // there.
    auto x = NewInstance(), y = NewInstance();
    x->Set(id, a);
    y->Set(id, b);
    const std::vector<uint8_t> sx = x->Save(), sy = y->Save();
    for (size_t i = 0; i < sx.size(); ++i)
        if (sx[i] != sy[i]) return i & ~size_t{3};
    return 0;
}

// A state is taken whole or not at all. The test hands damaged states to the component and to the
// controller, inactive and active, and after each one the saved bytes must be what they were.
TEST(State, RefusedStatesChangeNothing) {
    auto maker = NewInstance();
    ASSERT_TRUE(maker);
    SetChain(*maker);
    const std::vector<uint8_t> good = maker->Save();
    ASSERT_EQ(good.size(), 168u);
    const size_t word = WordOf(kGateThreshold, 0, 1);
    ASSERT_GT(word, 0u);
    // Builds a state that is good except for one word, written lowest byte first: 321 becomes 41
    // 01 00 00 in hexadecimal. The cast to unsigned makes the shifts of -1 well defined and gives
    // four bytes of ff.
    auto withWord = [&](int32_t v) {
        std::vector<uint8_t> s = good;
        for (int i = 0; i < 4; ++i) s[word + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return s;
    };
    {
        // Proves that the right word was found: the highest step, 320, must load and read as 1.0.
        // Without this, a refusal of 321 could have some other cause than the range.
        auto probe = NewInstance();
        ASSERT_EQ(probe->Load(withWord(320)), V3_OK);
        ASSERT_EQ(probe->Normalized(kGateThreshold), 1.0);
    }
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        size_t failAt = SIZE_MAX;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"167 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"169 bytes", good},
        {"a wrong tag", good},
        {"a value above its range", withWord(321)},
        {"a negative value", withWord(-1)},
        {"a stream failing at byte 100", good, 100},
    };
    // These two lines address cases by their place in the list above, so a case inserted before
    // them has to move the indices along. One adds a byte to make 169, the other changes the first
    // byte of the tag.
    cases[2].bytes.push_back(0);
    cases[3].bytes[0] ^= 0x5a;
    Random rng(21);
    for (int i = 0; i < 100; ++i) {
        // Every third random state has exactly 168 bytes, 34 of the 100, so that it gets past a
        // check of the length and its content has to be judged. The others have random lengths
        // from 1 to 400.
        Case c{"random " + std::to_string(i), std::vector<uint8_t>(i % 3 == 0 ? 168 : rng.Between(1, 400))};
        for (auto& b : c.bytes) b = static_cast<uint8_t>(rng.Next());
        cases.push_back(c);
    }
    for (bool active : {false, true}) {
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        // Values away from the defaults, so that a refused load which reset the instance would
        // show as clearly as one that was half applied.
        SetByText(*inst, {{kGateOn, "On"}, {kOutLevel, "-6"}, {kKeySource, "Side-chain"}});
        if (active) {
            ASSERT_TRUE(inst->Activate(48000));
        }
        const std::vector<uint8_t> before = inst->Save();
        std::vector<double> values;
        for (const ParamRow& r : kParamTable) values.push_back(inst->Normalized(r.id));
        for (const Case& c : cases) {
            for (size_t step : {0u, 1u}) {
                SCOPED_TRACE(c.what + (active ? ", active" : "") + ", reads of " + std::to_string(step));
                // Two streams with the same bytes, because a stream keeps its reading position and
                // the component's attempt may use the first one up.
                MemoryStream s1(c.bytes, step, c.failAt), s2(c.bytes, step, c.failAt);
                // Called directly and not through Instance::Load, which goes on to the controller
                // only when the component takes the state. Here the controller must get its own
                // chance to refuse.
                EXPECT_NE(inst->C()->set_state(inst->Component(), s1.Get()), V3_OK);
                EXPECT_NE(inst->E()->set_component_state(inst->Controller(), s2.Get()), V3_OK);
                EXPECT_EQ(inst->Save(), before);
            }
        }
        std::vector<double> after;
        for (const ParamRow& r : kParamTable) after.push_back(inst->Normalized(r.id));
        EXPECT_EQ(after, values) << "the controller's values changed";
        if (active) {
            // The audio thread takes nothing either.
            Stereo in(512), out(512);
            // While active, a loaded state reaches the processing at the next call. Saving again
            // after one block shows that no refused state was left waiting for it.
            ASSERT_EQ(inst->Process(in, nullptr, out, 0, 512), V3_OK);
            EXPECT_EQ(inst->Save(), before);
        }
    }
    EXPECT_EQ(maker->C()->set_state(maker->Component(), nullptr), V3_INVALID_ARG);
}

// Lets the command-line tool write a preset and loads it as the component's state, which holds the
// two formats together. It is skipped when the tests are run without a tool.
TEST(State, PresetFromTheToolLoads) {
    if (ToolPath().empty()) GTEST_SKIP() << "no --tool given: the preset comes from `quorvanel preset create`";
    const std::string file = ::testing::TempDir() + "vst3_host_preset.qvp";
    const std::string cmd = "\"" + ToolPath() + "\" -q preset create \"" + file +
                            "\" --set gate.on=on --set gate.threshold=-40dB --set comp.on=on --set comp.ratio=4 "
                            "--set key.source=A --set normalize=90% --set out.level=-3dB";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(file, std::ios::binary);
    const std::vector<uint8_t> preset((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    ASSERT_EQ(preset.size(), 168u);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    // Reads of at most 5 bytes, which do not divide 168 evenly: 33 full reads and a last one of 3.
    ASSERT_EQ(inst->Load(preset, 5), V3_OK);
    EXPECT_EQ(inst->Save(), preset);
    // The command line sets a normalize level but neither of the two switches expected On here, so
    // the tool has to follow the same links as the plug-in. Its key source A reads as Side-chain.
    const std::pair<uint32_t, const char*> expected[] = {
        {kGateOn, "On"},    {kGateThreshold, "-40.00"}, {kCompOn, "On"},
        {kCompRatio, "4"},  {kNormalizeOn, "On"},       {kNormalize, "90%"},
        {kPkLimitOn, "On"}, {kOutLevel, "-03.00"},      {kKeySource, "Side-chain"}};
    for (const auto& [id, text] : expected) EXPECT_EQ(inst->Text(id, inst->Normalized(id)), text) << id;
}

// A state loaded while the instance runs takes effect on the audio thread's
// next call, and is what a save gives back even before then.
TEST(State, LoadWhileActive) {
    auto source = NewInstance();
    ASSERT_TRUE(source);
    SetChain(*source);
    SetByText(*source, {{kOutLevel, "-12"}});
    const std::vector<uint8_t> state = source->Save();
    Live run;
    ASSERT_TRUE(run.inst);
    // Makes sure the loaded state differs from what the running instance already has; otherwise
    // the checks after the load would prove nothing.
    ASSERT_NE(run->Save(), state);
    ASSERT_EQ(run->Load(state, 7), V3_OK);
    // No process call has been made since the load, so a save must give the new state even though
    // the audio side has not picked it up yet. The check after the Process call covers the moment
    // after that.
    EXPECT_EQ(run->Save(), state);
    EXPECT_EQ(run->Normalized(kOutLevel), ValueOf(*run.inst, kOutLevel, "-12"));
    Stereo in = Material(4096, 48000, 22), out(4096);
    ASSERT_EQ(run->Process(in, nullptr, out, 0, 4096), V3_OK);
    EXPECT_EQ(run->Save(), state);
    // A second instance gets the state before it is activated. Equal outputs mean that the state
    // loaded while running was in force from the first frame of the next block, with no stretch of
    // the old settings.
    auto direct = NewInstance();
    ASSERT_TRUE(direct && direct->Load(state) == V3_OK);
    ASSERT_TRUE(direct->Activate(48000));
    Stereo expect(4096);
    ASSERT_EQ(direct->Process(in, nullptr, expect, 0, 4096), V3_OK);
    EXPECT_TRUE(out == expect) << FirstDifference(out, expect);
}

// --- a render another platform's build repeats bit for bit ---

TEST(Render, CrossPlatformReference) {
    // Material, key and block sizes come from fixed seeds, so the render can be repeated elsewhere
    // and the written file compared bit for bit.
    const size_t frames = 4 * 44100;
    const Stereo in = Material(frames, 44100, 23), key = Material(frames, 44100, 24);
    const std::vector<TimedChange> changes = {{50000, kCompRatio, Norm(kCompRatio, 10)},
                                              {90001, kGateFloor, Norm(kGateFloor, 200)},
                                              {150000, kKeyEqHi, Norm(kKeyEqHi, 150)}};
    Stereo outs[2];
    // The first render uses 400 blocks of 441 frames, the second random sizes. In the first, the
    // changes fall inside blocks, such as frame 50000 at offset 167 of the block that starts at
    // 49833. The two outputs must agree before one is worth keeping as the reference.
    for (int i = 0; i < 2; ++i) {
        Live run(44100);
        ASSERT_TRUE(run.inst);
        SetChain(*run.inst);
        SetByText(*run.inst, {{kKeySource, "Side-chain"}, {kKeyEqLo, "150"}});
        ASSERT_TRUE(run->SideChain(true));
        ASSERT_TRUE(Render(*run.inst, in, &key, i == 0 ? BlockPlan{441} : BlockPlan{0, 25, 2000}, outs[i], changes));
    }
    EXPECT_TRUE(outs[0] == outs[1]) << FirstDifference(outs[0], outs[1]);
    EXPECT_TRUE(AllNormal(outs[0]));
    EXPECT_GT(NonZero(outs[0]), frames);
    // Without a directory for dumps the test ends here, with the comparisons above already made.
    if (DumpDir().empty()) return;
    const std::string path = DumpDir() + "/vst3_render_reference.f32";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    // Writes bare samples without a header, left and right in turn, as 32-bit floats in the
    // machine's own byte order: 176400 frames make 1411200 bytes.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) std::fwrite(&outs[0].ch[c][i], sizeof(float), 1, f);
    std::fclose(f);
    std::printf("wrote %zu frames to %s\n", frames, path.c_str());
}

}  // namespace
}  // namespace qvvst3::test
