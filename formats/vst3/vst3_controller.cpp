// The controller: IEditController and IUnitInfo. Its values are a
// FormatInstance of its own that is never activated: the same values, links
// and state decoding as the processor's, on the host's main thread.
//
// Parameters: every shown value (formats/params.h) by its ParamNumber,
// stepped over its rows (normalized: row / highest), with the panel's texts,
// in the units Gate, Compressor, Key and Output; Bypass is the bypass
// parameter; the gain reduction a read-only one (id 9000, 0 to 90 dB), which
// the host sets from the processor's output parameter changes. A value the
// host sets moves the values the panel's links tie to it, and each moved one
// goes to the host through the component handler as an edit (begin, perform,
// end), so that the host records it and hands it to the processor. The
// component's state comes in through setComponentState; the controller has
// no state of its own. The low-latency plug-in's controller shows neither
// the limiter nor the normalizer.
//
// The editor (vst3_view.h), where the module can show the panel: one view
// at a time, over a panel of its own. The panel's edits are the host's as
// edits of the parameters (begin, perform, end; a gesture's values the
// panel's links moved begun as they come and all ended with it), and the
// controller's values follow them as given; the values the host sets here
// (setParamNormalized, setComponentState) are drawn on the panel and never
// told back; the gain reduction lights the meter's LEDs. Without the panel,
// createView gives none (the host's generic editor shows the parameters).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <travesty/edit_controller.h>
#include <travesty/unit.h>
#include "formats/instance.h"
#include "formats/params.h"
#include "formats/vst3/vst3.h"
#if defined(QV_HOSTED_PANEL)
#include "formats/panel/hosted_panel.h"
#include "formats/vst3/vst3_view.h"
#endif

namespace qv::formats::vst3 {
struct PanelView;

namespace {

struct Controller final
#if defined(QV_HOSTED_PANEL)
    : ViewOwner
#endif
{
    explicit Controller(Variant v)
        : values(kSideChain, v), variant(v), limiter(v.limiter), paramCount(ShownCount(kSideChain, v.limiter) + 1) {}
    Face<Controller> edit{&kEditFunctions, this};
    Face<Controller> units{&kUnitFunctions, this};
    RefCount refs;
    FormatInstance values;  // never activated
    Variant variant;
    bool limiter;        // the limiter's and normalizer's parameters are shown
    int32_t paramCount;  // the shown ones and the gain reduction
    v3_component_handler** handler = nullptr;
    double reductionDb = 0;     // as the host last set it
    bool reporting = false;     // inside the handler's calls: the host may set values back
    PanelView* view = nullptr;  // the editor, while there is one
    // The parameters a gesture of the panel's has begun, to end with it.
    bool inGesture = false;
    int32_t begun[kDescriptorCount] = {};
    int32_t begunCount = 0;

    ~Controller() {
        if (handler) v3_cpp_obj_unref(handler);
    }

#if defined(QV_HOSTED_PANEL)
    void HoldOwner() override { refs.Up(); }
    void LetOwner() override;
    void ViewGoes() override { view = nullptr; }
    void PanelOpened() override { ShowValues(); }
    PanelEditEvents Edits() override { return PanelEditEvents{PanelBegins, PanelChanged, PanelEnds, this}; }
    static void PanelBegins(void* context, int32_t number);
    static void PanelChanged(void* context, int32_t number, int32_t value);
    static void PanelEnds(void* context);
    // The panel shows the controller's values (a new view, a new state).
    void ShowValues();
    // A begin_edit for a parameter the gesture has not begun yet.
    void BeginOnce(v3_param_id id);
#endif

    static const v3_edit_controller_cpp kEditFunctions;
    static const v3_unit_information_cpp kUnitFunctions;
};

Controller* Self(void* self) { return Of<Controller>(self); }

// The panel, while a view is there, shows the values the host moved and
// the meter's LEDs for the gain reduction.
void ShowMoved(Controller* c, const ChangeList& moved) {
#if defined(QV_HOSTED_PANEL)
    if (c->view)
        for (int32_t i = 0; i < moved.count; ++i) PanelOf(c->view).Adopt(moved.item[i].param, moved.item[i].value);
#else
    (void)c;
    (void)moved;
#endif
}

void ShowReduction(Controller* c) {
#if defined(QV_HOSTED_PANEL)
    if (c->view) PanelOf(c->view).ShowMeter(Engine::MeterWidthOfReduction(c->reductionDb));
#else
    (void)c;
#endif
}

// A parameter the controller shows, by its id, or null.
const ParamDescriptor* ShownHere(void* self, v3_param_id id) { return ShownById(id, Self(self)->limiter); }

// --- FUnknown, IPluginBase ---

v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
    Controller* c = Self(self);
    void* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
        v3_tuid_match(iid, v3_edit_controller_iid))
        face = &c->edit;
    else if (v3_tuid_match(iid, v3_unit_information_iid))
        face = &c->units;
    if (obj) *obj = face;
    if (!face) return V3_NO_INTERFACE;
    c->refs.Up();
    return V3_OK;
}

uint32_t V3_API Ref(void* self) { return Self(self)->refs.Up(); }

uint32_t V3_API Unref(void* self) {
    Controller* c = Self(self);
    const uint32_t n = c->refs.Down();
    if (n == 0) delete c;
    return n;
}

v3_result V3_API Initialize(void*, v3_funknown**) { return V3_OK; }

// --- the panel's edits, to the host ---

#if defined(QV_HOSTED_PANEL)
void Controller::LetOwner() { Unref(&edit); }

void Controller::BeginOnce(v3_param_id id) {
    for (int32_t i = 0; i < begunCount; ++i)
        if (begun[i] == static_cast<int32_t>(id)) return;
    if (begunCount < kDescriptorCount) begun[begunCount++] = static_cast<int32_t>(id);
    v3_cpp_obj(handler)->begin_edit(handler, id);
}

void Controller::PanelBegins(void* context, int32_t number) {
    auto* c = static_cast<Controller*>(context);
    c->inGesture = true;
    c->begunCount = 0;
    if (c->handler && ShownById(static_cast<uint32_t>(number), c->limiter)) {
        c->reporting = true;
        c->BeginOnce(static_cast<v3_param_id>(number));
        c->reporting = false;
    }
}

// A value the panel set, with its links: the controller takes it as given
// and the host hears of it; outside a gesture (a preset the panel loaded)
// each value is an edit of its own.
void Controller::PanelChanged(void* context, int32_t number, int32_t value) {
    auto* c = static_cast<Controller*>(context);
    const ParamDescriptor* d = ShownById(static_cast<uint32_t>(number), c->limiter);
    if (!d) return;
    c->values.SetFromHost(number, value, false);
    if (!c->handler) return;
    const auto id = static_cast<v3_param_id>(number);
    c->reporting = true;
    if (!c->inGesture) c->begunCount = 0;
    c->BeginOnce(id);
    v3_cpp_obj(c->handler)->perform_edit(c->handler, id, NormalizedOfRow(*d, value));
    if (!c->inGesture) PanelEnds(context);
    c->reporting = false;
}

void Controller::PanelEnds(void* context) {
    auto* c = static_cast<Controller*>(context);
    const bool was = c->reporting;
    c->reporting = true;
    for (int32_t i = 0; i < c->begunCount && c->handler; ++i)
        v3_cpp_obj(c->handler)->end_edit(c->handler, static_cast<v3_param_id>(c->begun[i]));
    c->reporting = was;
    c->begunCount = 0;
    c->inGesture = false;
}

void Controller::ShowValues() {
    if (!view) return;
    HostedPanel& panel = PanelOf(view);
    uint8_t chunk[kSingleChunkBytes];
    values.Save(chunk);
    panel.AdoptChunk(chunk, sizeof chunk);
    // What the chunk does not hold (the key source, key listen).
    for (int32_t i = 0; i < kDescriptorCount; ++i)
        if (ShownById(static_cast<uint32_t>(kParams[i].number), limiter))
            panel.Adopt(kParams[i].number, values.Value(kParams[i].number));
    ShowReduction(this);
}
#endif

v3_result V3_API Terminate(void* self) {
    Controller* c = Self(self);
    if (c->handler) v3_cpp_obj_unref(c->handler);
    c->handler = nullptr;
    return V3_OK;
}

// --- IEditController ---

v3_result V3_API SetComponentState(void* self, v3_bstream** stream) {
    if (!stream) return V3_INVALID_ARG;
    uint8_t chunk[kSingleChunkBytes + 1];
    uint32_t bytes = 0;
    if (!ReadChunk([stream](uint8_t* to, uint32_t room) { return ReadStream(stream, to, room); }, chunk, &bytes))
        return V3_FALSE;
    Controller* c = Self(self);
    if (!c->values.Load(chunk, bytes)) return V3_FALSE;
#if defined(QV_HOSTED_PANEL)
    c->ShowValues();
#endif
    return V3_OK;
}

// The controller keeps nothing of its own: everything is in the component's state.
v3_result V3_API SetControllerState(void*, v3_bstream** stream) { return stream ? V3_OK : V3_INVALID_ARG; }
v3_result V3_API GetControllerState(void*, v3_bstream** stream) { return stream ? V3_OK : V3_INVALID_ARG; }

int32_t V3_API GetParameterCount(void* self) { return Self(self)->paramCount; }

v3_result V3_API GetParameterInfo(void* self, int32_t index, v3_param_info* info) {
    const Controller* c = Self(self);
    if (!info || index < 0 || index >= c->paramCount) return V3_INVALID_ARG;
    *info = v3_param_info{};
    if (index == c->paramCount - 1) {
        info->param_id = kGainReductionId;
        ToUtf16("Gain reduction", info->title, 128);
        ToUtf16("Reduction", info->short_title, 128);
        ToUtf16("dB", info->units, 128);
        info->step_count = 0;
        info->default_normalised_value = 0;
        info->unit_id = kOutputUnit;
        info->flags = V3_PARAM_READ_ONLY;
        return V3_OK;
    }
    const ParamDescriptor& d = ShownParam(index, kSideChain, c->limiter);
    info->param_id = static_cast<v3_param_id>(d.number);
    ToUtf16(d.title, info->title, 128);
    ToUtf16(d.title, info->short_title, 128);
    // The unit where the texts leave it out (the levels' "95%" carries its own).
    const bool unit = std::strcmp(d.unit, "dB") == 0 || std::strcmp(d.unit, "s") == 0 || std::strcmp(d.unit, "Hz") == 0;
    ToUtf16(unit ? d.unit : "", info->units, 128);
    info->step_count = HighestShown(d);
    info->default_normalised_value = NormalizedOfRow(d, d.defaultValue);
    info->unit_id = UnitOf(d);
    info->flags = V3_PARAM_CAN_AUTOMATE | (d.number == Bypass ? V3_PARAM_IS_BYPASS : 0);
    return V3_OK;
}

v3_result V3_API GetParameterStringForValue(void* self, v3_param_id id, double normalized, v3_str_128 output) {
    if (!output || !std::isfinite(normalized)) return V3_INVALID_ARG;
    char text[128];
    const ParamDescriptor* d = ShownHere(self, id);
    const bool ok =
        id == static_cast<v3_param_id>(kGainReductionId)
            ? TextOfHostValue(kGainReductionId, kSideChain, ReductionOfNormalized(normalized), text, sizeof text)
            : d && TextOfHostValue(d->number, kSideChain, RowOfNormalized(*d, normalized), text, sizeof text);
    if (!ok) return V3_INVALID_ARG;
    ToUtf16(text, output, 128);
    return V3_OK;
}

v3_result V3_API GetParameterValueForString(void* self, v3_param_id id, int16_t* input, double* output) {
    if (!input || !output) return V3_INVALID_ARG;
    char text[256];
    double value = 0;
    if (!FromUtf16(input, 128, text, sizeof text) ||
        !HostValueOfText(static_cast<int32_t>(id), kSideChain, text, &value))
        return V3_FALSE;
    if (id == static_cast<v3_param_id>(kGainReductionId)) {
        *output = value / kGainReductionMaxDb;
        return V3_OK;
    }
    const ParamDescriptor* d = ShownHere(self, id);
    if (!d) return V3_FALSE;
    *output = NormalizedOfRow(*d, RowOfHostValue(*d, value));
    return V3_OK;
}

// Plain values are the rows (the gain reduction: dB).
double V3_API NormalizedToPlain(void* self, v3_param_id id, double normalized) {
    if (id == static_cast<v3_param_id>(kGainReductionId)) return ReductionOfNormalized(normalized);
    const ParamDescriptor* d = ShownHere(self, id);
    return d ? RowOfNormalized(*d, normalized) : 0.0;
}

double V3_API PlainToNormalized(void* self, v3_param_id id, double plain) {
    if (id == static_cast<v3_param_id>(kGainReductionId))
        return std::isfinite(plain) ? ReductionOfNormalized(plain / kGainReductionMaxDb) / kGainReductionMaxDb : 0.0;
    const ParamDescriptor* d = ShownHere(self, id);
    return d ? NormalizedOfRow(*d, RowOfHostValue(*d, plain)) : 0.0;
}

double V3_API GetParameterNormalized(void* self, v3_param_id id) {
    Controller* c = Self(self);
    if (id == static_cast<v3_param_id>(kGainReductionId)) return c->reductionDb / kGainReductionMaxDb;
    const ParamDescriptor* d = ShownHere(self, id);
    return d ? NormalizedOfRow(*d, c->values.Value(d->number)) : 0.0;
}

v3_result V3_API SetParameterNormalized(void* self, v3_param_id id, double normalized) {
    Controller* c = Self(self);
    if (!std::isfinite(normalized)) return V3_INVALID_ARG;
    if (id == static_cast<v3_param_id>(kGainReductionId)) {
        c->reductionDb = ReductionOfNormalized(normalized);
        ShowReduction(c);
        return V3_OK;
    }
    const ParamDescriptor* d = ShownHere(self, id);
    if (!d) return V3_INVALID_ARG;
    const ChangeList moved = c->values.SetFromHost(d->number, RowOfNormalized(*d, normalized), true);
    ShowMoved(c, moved);
    // The values the links moved, to the host as edits (not again while the
    // host, inside one of them, sets values back).
    if (!c->handler || c->reporting) return V3_OK;
    c->reporting = true;
    for (int32_t i = 0; i < moved.count; ++i) {
        const ParamDescriptor* m = ShownHere(self, static_cast<v3_param_id>(moved.item[i].param));
        if (moved.item[i].param == moved.cause || !m) continue;
        const auto mid = static_cast<v3_param_id>(m->number);
        v3_component_handler* h = v3_cpp_obj(c->handler);
        h->begin_edit(c->handler, mid);
        h->perform_edit(c->handler, mid, NormalizedOfRow(*m, moved.item[i].value));
        h->end_edit(c->handler, mid);
    }
    c->reporting = false;
    return V3_OK;
}

v3_result V3_API SetComponentHandler(void* self, v3_component_handler** handler) {
    Controller* c = Self(self);
    if (handler == c->handler) return V3_OK;
    if (handler) v3_cpp_obj_ref(handler);
    if (c->handler) v3_cpp_obj_unref(c->handler);
    c->handler = handler;
    return V3_OK;
}

// The editor, one at a time; null for another name, or while one is there.
v3_plugin_view** V3_API CreateView(void* self, const char* name) {
#if defined(QV_HOSTED_PANEL)
    Controller* c = Self(self);
    if (!name || std::strcmp(name, "editor") != 0 || c->view) return nullptr;
    c->view = MakePanelView(*c, c->variant);
    if (!c->view) return nullptr;
    c->ShowValues();
    v3_plugin_view** face = FaceOf(c->view);
    v3_cpp_obj_ref(face);  // the host's
    return face;
#else
    (void)self;
    (void)name;
    return nullptr;
#endif
}

// --- IUnitInfo: the root and the four groups, no program lists ---

int32_t V3_API GetUnitCount(void*) { return kUnitCount; }

v3_result V3_API GetUnitInfo(void*, int32_t index, v3_unit_info* info) {
    if (!info || index < 0 || index >= kUnitCount) return V3_INVALID_ARG;
    *info = v3_unit_info{};
    info->id = index;
    info->parent_unit_id = index == kRootUnit ? -1 : kRootUnit;
    ToUtf16(UnitName(index), info->name, 128);
    info->program_list_id = -1;
    return V3_OK;
}

int32_t V3_API GetProgramListCount(void*) { return 0; }
v3_result V3_API GetProgramListInfo(void*, int32_t, v3_program_list_info*) { return V3_INVALID_ARG; }
v3_result V3_API GetProgramName(void*, int32_t, int32_t, v3_str_128) { return V3_INVALID_ARG; }
v3_result V3_API GetProgramInfo(void*, int32_t, int32_t, const char*, v3_str_128) { return V3_INVALID_ARG; }
v3_result V3_API HasProgramPitchNames(void*, int32_t, int32_t) { return V3_FALSE; }
v3_result V3_API GetProgramPitchName(void*, int32_t, int32_t, int16_t, v3_str_128) { return V3_INVALID_ARG; }
int32_t V3_API GetSelectedUnit(void*) { return kRootUnit; }
v3_result V3_API SelectUnit(void*, int32_t unit) { return unit >= 0 && unit < kUnitCount ? V3_OK : V3_INVALID_ARG; }

v3_result V3_API GetUnitByBus(void*, int32_t, int32_t, int32_t, int32_t, int32_t* unit) {
    if (!unit) return V3_INVALID_ARG;
    *unit = kRootUnit;
    return V3_OK;
}

v3_result V3_API SetUnitProgramData(void*, int32_t, int32_t, v3_bstream**) { return V3_NOT_IMPLEMENTED; }

const v3_edit_controller_cpp Controller::kEditFunctions = {
    {QueryInterface, Ref, Unref},
    {Initialize, Terminate},
    {SetComponentState, SetControllerState, GetControllerState, GetParameterCount, GetParameterInfo,
     GetParameterStringForValue, GetParameterValueForString, NormalizedToPlain, PlainToNormalized,
     GetParameterNormalized, SetParameterNormalized, SetComponentHandler, CreateView},
};

const v3_unit_information_cpp Controller::kUnitFunctions = {
    {QueryInterface, Ref, Unref},
    {GetUnitCount, GetUnitInfo, GetProgramListCount, GetProgramListInfo, GetProgramName, GetProgramInfo,
     HasProgramPitchNames, GetProgramPitchName, GetSelectedUnit, SelectUnit, GetUnitByBus, SetUnitProgramData},
};

}  // namespace

v3_result CreateController(Variant variant, const v3_tuid iid, void** obj) {
    Controller* c = new (std::nothrow) Controller(variant);
    if (!c) return V3_NOMEM;
    if (!c->values.Usable()) {
        delete c;
        return V3_NOMEM;
    }
    const v3_result r = QueryInterface(&c->edit, iid, obj);
    if (r != V3_OK) delete c;
    return r;
}

}  // namespace qv::formats::vst3
