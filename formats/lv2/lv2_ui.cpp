// The panel as the LV2 plug-ins' UI (an X11 UI, one for every plug-in of the
// bundle, in a module of its own so the plug-ins' module never links Xlib).
// It sees the plug-in through its ports alone, as the port protocol gives
// them: the host tells it each control input's value and the meter's
// (port_event, floats), and it writes the control inputs (write_function).
//
// The panel shows a mirror of the values (formats/panel/hosted_panel.h): a
// port's value is adopted as it stands; an edit on the panel moves the
// mirror with the panel's links, and every value that moved is written to
// its port, so Normalize switching the limiter on reaches the plug-in as two
// writes. Gestures go to the host's ui:touch where it offers one. The host's
// idle calls run the window (ui:idleInterface); the panel goes when the
// host's parent window goes, and idle says so.
//
// What a host must give: the parent window (ui:parent) and a write
// function; the UI then shows the plug-in its URI names. What it may give:
// ui:resize (told the panel's size), ui:touch, and the options with
// ui:scaleFactor (with the URID map to read them); without a scale the panel
// is drawn at 1. Ports that are not the plug-in's, buffers not of one float,
// other formats and values that are not finite are passed over; cleanup of
// a handle already cleaned up does nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include "dsp/meter.h"
#include "formats/lv2/bundle.h"
#include "formats/panel/hosted_panel.h"
#include "formats/params.h"

namespace qv::formats {
namespace {

struct Ui {
    const Lv2Plugin* plugin = nullptr;
    Lv2Ports ports{};
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr;
    uint32_t touched = UINT32_MAX;  // the port of the gesture under way (ui:touch), or none
    std::unique_ptr<HostedPanel> panel;

    // The control input that carries a value, or UINT32_MAX: none does.
    uint32_t PortOf(int32_t number) const {
        const int32_t n = ShownCount(plugin->sideChain, plugin->variant.limiter);
        for (int32_t i = 0; i < n; ++i)
            if (ShownParam(i, plugin->sideChain, plugin->variant.limiter).number == number)
                return ports.FirstControl() + static_cast<uint32_t>(i);
        return UINT32_MAX;
    }
};

// The UIs alive: a handle not among them (cleaned up already) is passed over.
std::mutex g_liveLock;
std::vector<Ui*> g_live;

bool Alive(Ui* ui) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    return std::find(g_live.begin(), g_live.end(), ui) != g_live.end();
}

// --- the panel's edits, to the host

void Begin(void* context, int32_t number) {
    Ui* ui = static_cast<Ui*>(context);
    if (!ui->touch) return;
    if (ui->touched != UINT32_MAX) ui->touch->touch(ui->touch->handle, ui->touched, false);
    ui->touched = ui->PortOf(number);
    if (ui->touched != UINT32_MAX) ui->touch->touch(ui->touch->handle, ui->touched, true);
}

void Changed(void* context, int32_t number, int32_t row) {
    Ui* ui = static_cast<Ui*>(context);
    const uint32_t port = ui->PortOf(number);
    if (port == UINT32_MAX) return;  // no port carries it (the key send)
    const ParamDescriptor& d = ShownParam(static_cast<int32_t>(port - ui->ports.FirstControl()), ui->plugin->sideChain,
                                          ui->plugin->variant.limiter);
    const float value = static_cast<float>(PortValueOfRow(d, row));
    ui->write(ui->controller, port, sizeof value, 0, &value);
}

void End(void* context) {
    Ui* ui = static_cast<Ui*>(context);
    if (!ui->touch || ui->touched == UINT32_MAX) return;
    ui->touch->touch(ui->touch->handle, ui->touched, false);
    ui->touched = UINT32_MAX;
}

// The scale the host asks for (ui:scaleFactor, a float above 0), else 1.
double ScaleOf(const LV2_Options_Option* options, const LV2_URID_Map* map) {
    if (!options || !map) return 1.0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID type = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->key != key || o->type != type || o->size != sizeof(float) || !o->value) continue;
        const float s = *static_cast<const float*>(o->value);
        if (std::isfinite(s) && s > 0) return s;
    }
    return 1.0;
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    const Lv2Plugin* plugin = nullptr;
    for (const Lv2Plugin& p : kLv2Plugins)
        if (pluginUri && std::strcmp(pluginUri, p.uri) == 0) plugin = &p;
    if (!plugin || !write) return nullptr;
    void* parent = nullptr;
    bool hasParent = false;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const char* uri = (*f)->URI;
        if (!uri) continue;
        if (std::strcmp(uri, LV2_UI__parent) == 0) {
            parent = (*f)->data;
            hasParent = true;
        } else if (std::strcmp(uri, LV2_UI__resize) == 0) {
            resize = static_cast<const LV2UI_Resize*>((*f)->data);
        } else if (std::strcmp(uri, LV2_UI__touch) == 0) {
            touch = static_cast<const LV2UI_Touch*>((*f)->data);
        } else if (std::strcmp(uri, LV2_OPTIONS__options) == 0) {
            options = static_cast<const LV2_Options_Option*>((*f)->data);
        } else if (std::strcmp(uri, LV2_URID__map) == 0) {
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        }
    }
    if (!hasParent || !parent) return nullptr;
    if (touch && !touch->touch) touch = nullptr;
    if (resize && !resize->ui_resize) resize = nullptr;

    Ui* ui = new (std::nothrow) Ui;
    if (!ui) return nullptr;
    ui->plugin = plugin;
    ui->ports = PortsOf(*plugin);
    ui->write = write;
    ui->controller = controller;
    ui->touch = touch;
    ui->panel.reset(new (std::nothrow)
                        HostedPanel(plugin->sideChain, plugin->variant, PanelEditEvents{Begin, Changed, End, ui}));
    std::string why;
    if (!ui->panel || !ui->panel->Open(reinterpret_cast<uintptr_t>(parent), ScaleOf(options, map), &why)) {
        delete ui;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        g_live.push_back(ui);
    }
    uint32_t width = 0, height = 0;
    ui->panel->Size(&width, &height);
    if (resize) resize->ui_resize(resize->handle, static_cast<int>(width), static_cast<int>(height));
    if (widget) *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(ui->panel->XWindow()));
    return ui;
}

void Cleanup(LV2UI_Handle handle) {
    Ui* ui = static_cast<Ui*>(handle);
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        auto it = std::find(g_live.begin(), g_live.end(), ui);
        if (it == g_live.end()) return;
        g_live.erase(it);
    }
    ui->panel->Close();
    delete ui;
}

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    Ui* ui = static_cast<Ui*>(handle);
    if (!Alive(ui) || format != 0 || size != sizeof(float) || !buffer) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    if (!std::isfinite(value)) return;
    const Lv2Ports& p = ui->ports;
    if (port >= p.FirstControl() && port < p.GainReduction()) {
        const ParamDescriptor& d = ShownParam(static_cast<int32_t>(port - p.FirstControl()), ui->plugin->sideChain,
                                              ui->plugin->variant.limiter);
        ui->panel->Adopt(d.number, RowOfPortValue(d, value));
    } else if (port == p.Meter()) {
        const float width = std::clamp(std::nearbyint(value), 0.0f, static_cast<float>(kMeterWidthMax));
        ui->panel->ShowMeter(static_cast<uint32_t>(width));
    }
}

// Runs the window; 1 once the panel is gone (the host's window went).
int Idle(LV2UI_Handle handle) {
    Ui* ui = static_cast<Ui*>(handle);
    if (!Alive(ui)) return 1;
    return ui->panel->Tick() ? 0 : 1;
}

const LV2UI_Idle_Interface kIdle = {Idle};

const void* ExtensionData(const char* uri) {
    return uri && std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor = {kLv2UiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace
}  // namespace qv::formats

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &qv::formats::kDescriptor : nullptr;
}
