// An LV2 host on lilv, the library most LV2 hosts are built on, for what
// lv2apply cannot do: a preset (one of the bundle's factory presets, or a
// bundle written by `quorvanel preset lv2`) is found among the plug-in's
// presets, restored as a host restores one (the port values, then the state),
// and the render equals the tool's; the state saved again holds the preset
// file's chunk byte for byte.
//   lv2_preset_host PLUGIN_URI PRESET_URI PRESET_FILE IN.wav [KEY.wav] OUT.wav
// (LV2_PATH names the folders of the plug-in's bundle and of the preset's.)
// Writes OUT.wav as float, the input followed by the latency's silence.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the whole check in one pass through main: find plug-in and preset, connect the ports,
// restore, render, then save and compare, with a message and exit code 1 at the first step that
// fails. One Uris table serves lilv, the plug-in and this program, so an id means the same URI to
// them. Restored port values travel from SetPort into Ports::control, and main copies them into
// the floats the plug-in is connected to. GetPort hands the same map back when lilv builds the
// second state. The restore must come before the latency query and the render, since both depend
// on it.
constexpr uint32_t kBlock = 512;
// Must be spelled as the plug-in spells its state key; with another spelling no stored property
// matches and the final comparison fails.
constexpr const char* kChunkKey = "urn:parlin:quorvanel#chunk";

struct Uris {
    std::vector<std::string> names;
    // An id is the name's position plus one, because LV2 reserves 0 for "no URID": the first URI
    // gets 1, the second 2, and asking for the first again gives 1. Names are only appended, so an
    // id handed out stays valid.
    LV2_URID Map(const char* uri) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == uri) return static_cast<LV2_URID>(i + 1);
        names.emplace_back(uri);
        return static_cast<LV2_URID>(names.size());
    }
};
LV2_URID MapUri(LV2_URID_Map_Handle h, const char* uri) { return static_cast<Uris*>(h)->Map(uri); }

int Fail(const char* what) {
    std::fprintf(stderr, "lv2_preset_host: %s\n", what);
    return 1;
}

// Gives interleaved left and right samples, two floats per frame. A file that does not open, is
// not stereo or has no frames comes back as an empty vector, which is what main tests for.
std::vector<float> ReadStereo(const char* path, sf_count_t* frames, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f || info.channels != 2) return {};
    std::vector<float> v(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(f, v.data(), info.frames);
    sf_close(f);
    *frames = info.frames;
    *rate = info.samplerate;
    return v;
}

// The user data of both SetPort and GetPort. The three type ids have no initial value and must be
// mapped before the restore, as SetPort compares against them.
struct Ports {
    std::map<std::string, float> control;  // by symbol
    LV2_URID atomFloat, atomInt, atomDouble;
};
// A port value as the preset's Turtle typed it, as float.
void SetPort(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    auto* p = static_cast<Ports*>(data);
    float v;
    // Type and size must both match before the bytes are read: an Int of 3 becomes 3.0f. Anything
    // else is dropped, and the port keeps the default main gave it.
    if (type == p->atomFloat && size == sizeof(float))
        v = *static_cast<const float*>(value);
    else if (type == p->atomInt && size == sizeof(int32_t))
        v = static_cast<float>(*static_cast<const int32_t*>(value));
    else if (type == p->atomDouble && size == sizeof(double))
        v = static_cast<float>(*static_cast<const double*>(value));
    else
        return;
    p->control[symbol] = v;
}
// Answers from the restored values, not from the plug-in. A symbol the preset did not set gives
// null. The pointer returned stays good because map entries do not move.
const void* GetPort(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    (void)type;
    auto& c = static_cast<Ports*>(data)->control;
    auto it = c.find(symbol);
    if (it == c.end()) return nullptr;
    *size = sizeof(float);
    *type = static_cast<Ports*>(data)->atomFloat;
    return &it->second;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: lv2_preset_host PLUGIN_URI PRESET_URI PRESET_FILE IN.wav [KEY.wav] OUT.wav\n");
        return 2;
    }
    const char* pluginUri = argv[1];
    // With six arguments argv[5] is the output, with seven it is the key file; the output is the
    // last one either way.
    const char* keyPath = argc == 7 ? argv[5] : nullptr;
    const char* outPath = argv[argc - 1];

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (!plugin) return Fail("the plug-in is not found (LV2_PATH?)");

    // The preset, as a host finds it: among the resources related to the
    // plug-in that are typed pset:Preset.
    LilvNode* presetClass = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    LilvNode* wanted = lilv_new_uri(world, argv[2]);
    if (!presets || !lilv_nodes_contains(presets, wanted)) return Fail("the preset is not among the plug-in's presets");
    const LilvNode* presetNode = wanted;
    // Loading the world reads the bundles' manifests; the preset's own data is in a file the
    // manifest points to and has to be loaded before a state can be made from it.
    lilv_world_load_resource(world, presetNode);

    Uris uris;
    LV2_URID_Map map = {&uris, MapUri};
    LV2_Feature mapFeature = {LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    // Uses the same map the plug-in receives as a feature, so the property keys in the state carry
    // the ids the plug-in will look up.
    LilvState* state = lilv_state_new_from_world(world, &map, presetNode);
    if (!state) return Fail("lilv cannot read the preset");
    std::printf("preset \"%s\" found for %s\n", lilv_state_get_label(state), pluginUri);

    sf_count_t frames = 0, keyFrames = 0;
    int rate = 0, keyRate = 0;
    std::vector<float> in = ReadStereo(argv[4], &frames, &rate);
    std::vector<float> key = keyPath ? ReadStereo(keyPath, &keyFrames, &keyRate) : std::vector<float>{};
    // The render loop reads both files with one index, so the key must have exactly as many frames
    // as the input.
    if (in.empty() || (keyPath && (key.empty() || keyFrames != frames))) return Fail("cannot read the stereo input");

    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, features);
    if (!instance) return Fail("the plug-in does not instantiate");
    // Ports: audio as the plug-in lays them out, every control from its default.
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    // One slot per port, audio ports included, so a port index is also the index here. The plug-in
    // keeps pointers into controls, which must not be resized once connected.
    std::vector<float> defaults(count), controls(count, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    std::vector<uint32_t> audioIn, audioOut, control;
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            (lilv_port_is_a(plugin, port, inputClass) ? audioIn : audioOut).push_back(i);
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            // Output controls are taken too: the plug-in writes its latency into such a slot.
            control.push_back(i);
            // lilv reports a port without a default as NaN, which becomes 0 here.
            controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        }
    }
    lilv_node_free(controlClass);
    if ((audioIn.size() != 2 && audioIn.size() != 4) || audioOut.size() != 2) return Fail("unexpected audio ports");
    // Stops both mismatches: four inputs without a key file, and two inputs with one.
    if ((audioIn.size() == 4) != (keyPath != nullptr)) return Fail("a key file goes with the side-chained plug-in");
    std::vector<float> ioIn[4], ioOut[2];
    // Sized before connecting, since the plug-in holds the data pointers from then on; a run may
    // therefore take at most kBlock frames.
    for (auto& v : ioIn) v.resize(kBlock);
    for (auto& v : ioOut) v.resize(kBlock);
    // Other ports (the timeline's atom input) are left unconnected, as they may be.
    for (uint32_t i = 0; i < count; ++i) lilv_instance_connect_port(instance, i, nullptr);
    for (uint32_t i : control) lilv_instance_connect_port(instance, i, &controls[i]);
    for (size_t k = 0; k < audioIn.size(); ++k) lilv_instance_connect_port(instance, audioIn[k], ioIn[k].data());
    for (size_t k = 0; k < 2; ++k) lilv_instance_connect_port(instance, audioOut[k], ioOut[k].data());
    lilv_instance_activate(instance);

    // Restored as a host restores a preset: the port values, then the state.
    Ports ports;
    ports.atomFloat = uris.Map(LV2_ATOM__Float);
    ports.atomInt = uris.Map(LV2_ATOM__Int);
    ports.atomDouble = uris.Map(LV2_ATOM__Double);
    // For port values this only fills ports.control through SetPort. The plug-in sees them after
    // the loop below copies them into the connected slots, at its next run.
    lilv_state_restore(state, instance, SetPort, &ports, 0, features);
    for (uint32_t i = 0; i < count; ++i) {
        const LilvNode* sym = lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i));
        auto it = ports.control.find(lilv_node_as_string(sym));
        if (it != ports.control.end()) controls[i] = it->second;
    }

    // The render: the input, then the latency's silence.
    uint32_t latency = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const LilvNode* sym = lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i));
        if (std::strcmp(lilv_node_as_string(sym), "latency") == 0) {
            // A run of zero frames lets the plug-in update its control outputs without consuming
            // audio, so the latency is known before the first block.
            lilv_instance_run(instance, 0);
            latency = static_cast<uint32_t>(controls[i]);
        }
    }
    // Zero stands for both a missing "latency" port and one that reports nothing.
    if (latency == 0) return Fail("no latency reported");
    SF_INFO oi{};
    oi.samplerate = rate;
    oi.channels = 2;
    oi.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(outPath, SFM_WRITE, &oi);
    if (!out) return Fail("cannot write the output");
    // The plug-in's delay is not trimmed from the output. For example, 1000 frames with a latency
    // of 100 give 1100, run as blocks of 512, 512 and 76; the silence begins at index 488 of the
    // second block.
    const sf_count_t total = frames + latency;
    std::vector<float> block(2 * kBlock);
    for (sf_count_t at = 0; at < total; at += kBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<sf_count_t>(kBlock, total - at));
        for (uint32_t i = 0; i < n; ++i) {
            const bool inside = at + i < frames;
            const size_t s = static_cast<size_t>(at + i) * 2;
            ioIn[0][i] = inside ? in[s] : 0.0f;
            ioIn[1][i] = inside ? in[s + 1] : 0.0f;
            // Inputs 2 and 3 are connected only on the side-chained plug-in, which the port check
            // above has tied to keyPath.
            if (keyPath) {
                ioIn[2][i] = inside ? key[s] : 0.0f;
                ioIn[3][i] = inside ? key[s + 1] : 0.0f;
            }
        }
        lilv_instance_run(instance, n);
        for (uint32_t i = 0; i < n; ++i) {
            block[2 * i] = ioOut[0][i];
            block[2 * i + 1] = ioOut[1][i];
        }
        sf_writef_float(out, block.data(), n);
    }
    sf_close(out);

    // The state saved again holds the preset's chunk byte for byte.
    LilvState* saved = lilv_state_new_from_instance(plugin, instance, &map, nullptr, nullptr, nullptr, nullptr, GetPort,
                                                    &ports, 0, features);
    std::ifstream pf(argv[3], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector, which fails the comparison below.
    const std::vector<char> expected((std::istreambuf_iterator<char>(pf)), std::istreambuf_iterator<char>());
    const LV2_Descriptor* desc = lilv_instance_get_descriptor(instance);
    const auto* iface = static_cast<const LV2_State_Interface*>(
        desc->extension_data ? desc->extension_data(LV2_STATE__interface) : nullptr);
    std::vector<char> got;
    // The bytes come straight from the plug-in's own save; without a state interface got stays
    // empty and the check fails.
    if (iface) {
        // The store callback must be a plain C function pointer, so the lambda captures nothing
        // and reaches the wanted key and the destination through this struct.
        struct Store {
            LV2_URID key;
            std::vector<char>* out;
        } store{uris.Map(kChunkKey), &got};
        iface->save(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle h, uint32_t k, const void* value, size_t size, uint32_t, uint32_t) {
                auto* s = static_cast<Store*>(h);
                // Other properties are accepted but ignored. The bytes are copied at once, because
                // the value belongs to the plug-in.
                if (k == s->key)
                    s->out->assign(static_cast<const char*>(value), static_cast<const char*>(value) + size);
                return LV2_STATE_SUCCESS;
            },
            &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }
    // The test for an empty result keeps an empty preset file from matching a plug-in that stored
    // nothing.
    if (!saved || got.empty() || got != expected) return Fail("the state saved again is not the preset's chunk");
    std::printf("state saved again: the preset's %zu bytes\n", got.size());

    lilv_state_free(saved);
    lilv_state_free(state);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
    lilv_node_free(audioClass);
    lilv_node_free(inputClass);
    lilv_node_free(uri);
    lilv_node_free(wanted);
    // Freed last, since the nodes and the plug-in were obtained from this world.
    lilv_world_free(world);
    return 0;
}
