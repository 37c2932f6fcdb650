// The controller's editor (vst3_view.h): IPlugView and the content scale on
// one object, the run loop's handlers on a small object of their own, which
// the host may hold after the view went (it then does nothing).
#include "formats/vst3/vst3_view.h"

#include <cmath>
#include <cstring>
#include <new>

#include "formats/panel/hosted_panel.h"
#include "formats/vst3/vst3.h"

#if defined(_WIN32)
#include "platform/win32/module.h"
#endif

namespace qv::formats::vst3 {

#if defined(_WIN32)
constexpr const char* kPlatformType = V3_VIEW_PLATFORM_TYPE_HWND;
constexpr const char* kPanelApi = "win32";
#else
constexpr const char* kPlatformType = V3_VIEW_PLATFORM_TYPE_X11;
constexpr const char* kPanelApi = "x11";
#endif

namespace {

// The handlers the host's run loop calls: each ticks the view's panel while
// the view is there.
struct LoopHandlers {
    explicit LoopHandlers(PanelView* v) : view(v) {}
    Face<LoopHandlers> timer{&kTimerFunctions, this};
    Face<LoopHandlers> events{&kEventFunctions, this};
    RefCount refs;
    PanelView* view;  // null once the view went

    static const v3_timer_handler_cpp kTimerFunctions;
    static const v3_event_handler_cpp kEventFunctions;
};

}  // namespace

// The view's reference on its controller, let go after the panel went (the
// panel may tell the controller of an edit's end as it goes).
struct OwnerHold {
    explicit OwnerHold(ViewOwner& o) : owner(o) { owner.HoldOwner(); }
    ~OwnerHold() {
        owner.ViewGoes();
        owner.LetOwner();
    }
    OwnerHold(const OwnerHold&) = delete;
    OwnerHold& operator=(const OwnerHold&) = delete;
    ViewOwner& owner;
};

struct PanelView {
    PanelView(ViewOwner& o, Variant variant) : hold(o), panel(kSideChain, variant, o.Edits()) {}
    ~PanelView();
    Face<PanelView> view{&kViewFunctions, this};
    Face<PanelView> scale{&kScaleFunctions, this};
    RefCount refs;
    OwnerHold hold;
    HostedPanel panel;
    v3_plugin_frame** frame = nullptr;
    // While attached on Linux: the run loop the handlers are registered with.
    v3_run_loop** loop = nullptr;
    LoopHandlers* handlers = nullptr;
    bool attached = false;

    // Takes the handlers out of the run loop and lets it go.
    void LeaveLoop();
    // The panel's window goes, after the handlers.
    void Detach();
    void Tick();

    static const v3_plugin_view_cpp kViewFunctions;
    static const v3_plugin_view_content_scale_cpp kScaleFunctions;
};

namespace {

PanelView* Self(void* self) { return Of<PanelView>(self); }

v3_view_rect RectOfPanel(const HostedPanel& panel) {
    uint32_t w = 0, h = 0;
    panel.Size(&w, &h);
    return v3_view_rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// --- the run loop's handlers ---

LoopHandlers* Handlers(void* self) { return Of<LoopHandlers>(self); }

v3_result V3_API HandlersQuery(void* self, const v3_tuid iid, void** obj) {
    LoopHandlers* h = Handlers(self);
    void* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid))
        face = self;
    else if (v3_tuid_match(iid, v3_timer_handler_iid))
        face = &h->timer;
    else if (v3_tuid_match(iid, v3_event_handler_iid))
        face = &h->events;
    if (obj) *obj = face;
    if (!face) return V3_NO_INTERFACE;
    h->refs.Up();
    return V3_OK;
}

uint32_t V3_API HandlersRef(void* self) { return Handlers(self)->refs.Up(); }

uint32_t V3_API HandlersUnref(void* self) {
    LoopHandlers* h = Handlers(self);
    const uint32_t n = h->refs.Down();
    if (n == 0) delete h;
    return n;
}

void V3_API OnTimer(void* self) {
    if (PanelView* v = Handlers(self)->view) v->Tick();
}

void V3_API OnFdIsSet(void* self, int) {
    if (PanelView* v = Handlers(self)->view) v->Tick();
}

}  // namespace

const v3_timer_handler_cpp LoopHandlers::kTimerFunctions = {{HandlersQuery, HandlersRef, HandlersUnref}, {OnTimer}};
const v3_event_handler_cpp LoopHandlers::kEventFunctions = {{HandlersQuery, HandlersRef, HandlersUnref}, {OnFdIsSet}};

PanelView::~PanelView() {
    // A host that lets the view go while attached: as removed() would.
    Detach();
    if (frame) v3_cpp_obj_unref(frame);
}

void PanelView::LeaveLoop() {
    if (handlers) {
        handlers->view = nullptr;
        if (loop) {
            v3_run_loop* l = v3_cpp_obj(loop);
            l->unregister_event_handler(loop, reinterpret_cast<v3_event_handler**>(&handlers->events));
            l->unregister_timer(loop, reinterpret_cast<v3_timer_handler**>(&handlers->timer));
        }
        HandlersUnref(&handlers->timer);
        handlers = nullptr;
    }
    if (loop) v3_cpp_obj_unref(loop);
    loop = nullptr;
}

void PanelView::Detach() {
    LeaveLoop();
    panel.Close();
    attached = false;
}

void PanelView::Tick() {
    // False: the host's window went, and the panel's with it; the loop
    // watches its connection no more.
    if (!panel.Tick()) LeaveLoop();
}

namespace {

// --- FUnknown ---

v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
    PanelView* v = Self(self);
    void* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid))
        face = &v->view;
    else if (v3_tuid_match(iid, v3_plugin_view_content_scale_iid))
        face = &v->scale;
    if (obj) *obj = face;
    if (!face) return V3_NO_INTERFACE;
    v->refs.Up();
    return V3_OK;
}

uint32_t V3_API Ref(void* self) { return Self(self)->refs.Up(); }

uint32_t V3_API Unref(void* self) {
    PanelView* v = Self(self);
    const uint32_t n = v->refs.Down();
    if (n == 0) delete v;
    return n;
}

// --- IPlugView ---

v3_result V3_API IsPlatformTypeSupported(void*, const char* type) {
    return type && std::strcmp(type, kPlatformType) == 0 && HostedPanel::SupportsApi(kPanelApi) ? V3_OK : V3_FALSE;
}

v3_result V3_API Attached(void* self, void* parent, const char* type) {
    PanelView* v = Self(self);
    if (!parent || !type) return V3_INVALID_ARG;
    if (IsPlatformTypeSupported(self, type) != V3_OK || v->attached) return V3_FALSE;
#if !defined(_WIN32)
    // The panel runs from the host's run loop, which the frame offers.
    v3_run_loop** loop = nullptr;
    if (!v->frame || v3_cpp_obj_query_interface(v->frame, v3_run_loop_iid, &loop) != V3_OK || !loop) return V3_FALSE;
    v->loop = loop;
#endif
    if (!v->panel.Open(reinterpret_cast<uintptr_t>(parent), v->panel.Scale())) {
        v->LeaveLoop();
        return V3_FALSE;
    }
#if !defined(_WIN32)
    v->handlers = new (std::nothrow) LoopHandlers(v);
    if (!v->handlers) {
        v->Detach();
        return V3_NOMEM;
    }
    v->handlers->refs.Up();  // the view's
    v3_run_loop* l = v3_cpp_obj(loop);
    if (l->register_timer(loop, reinterpret_cast<v3_timer_handler**>(&v->handlers->timer), kTickMs) != V3_OK ||
        l->register_event_handler(loop, reinterpret_cast<v3_event_handler**>(&v->handlers->events), v->panel.Fd()) !=
            V3_OK) {
        v->Detach();
        return V3_FALSE;
    }
#endif
    v->attached = true;
    v->hold.owner.PanelOpened();
    return V3_OK;
}

v3_result V3_API Removed(void* self) {
    PanelView* v = Self(self);
    if (!v->attached) return V3_FALSE;
    v->Detach();
    return V3_OK;
}

// The panel takes its keys and the wheel from its own window.
v3_result V3_API OnWheel(void*, float) { return V3_FALSE; }
v3_result V3_API OnKey(void*, int16_t, int16_t, int16_t) { return V3_FALSE; }
v3_result V3_API OnFocus(void*, v3_bool) { return V3_OK; }

v3_result V3_API GetSize(void* self, v3_view_rect* rect) {
    if (!rect) return V3_INVALID_ARG;
    *rect = RectOfPanel(Self(self)->panel);
    return V3_OK;
}

// The size is fixed: only the panel's own is taken.
v3_result V3_API OnSize(void* self, v3_view_rect* rect) {
    if (!rect) return V3_INVALID_ARG;
    const v3_view_rect r = RectOfPanel(Self(self)->panel);
    return rect->right - rect->left == r.right && rect->bottom - rect->top == r.bottom ? V3_OK : V3_FALSE;
}

v3_result V3_API CanResize(void*) { return V3_FALSE; }

v3_result V3_API CheckSizeConstraint(void* self, v3_view_rect* rect) {
    if (!rect) return V3_INVALID_ARG;
    const v3_view_rect r = RectOfPanel(Self(self)->panel);
    rect->right = rect->left + r.right;
    rect->bottom = rect->top + r.bottom;
    return V3_OK;
}

v3_result V3_API SetFrame(void* self, v3_plugin_frame** frame) {
    PanelView* v = Self(self);
    if (frame == v->frame) return V3_OK;
    if (frame) v3_cpp_obj_ref(frame);
    if (v->frame) v3_cpp_obj_unref(v->frame);
    v->frame = frame;
    return V3_OK;
}

// --- IPlugViewContentScaleSupport ---

v3_result V3_API SetContentScaleFactor(void* self, float factor) {
    PanelView* v = Self(self);
    if (!std::isfinite(factor) || factor <= 0) return V3_INVALID_ARG;
    const v3_view_rect before = RectOfPanel(v->panel);
    if (!v->panel.SetScale(factor)) return V3_FALSE;
    v3_view_rect now = RectOfPanel(v->panel);
    // An attached view asks its frame for the new size.
    if (v->attached && v->frame && (now.right != before.right || now.bottom != before.bottom))
        v3_cpp_obj(v->frame)->resize_view(v->frame, reinterpret_cast<v3_plugin_view**>(&v->view), &now);
    return V3_OK;
}

}  // namespace

const v3_plugin_view_cpp PanelView::kViewFunctions = {
    {QueryInterface, Ref, Unref},
    {IsPlatformTypeSupported, Attached, Removed, OnWheel, OnKey, OnKey, GetSize, OnSize, OnFocus, SetFrame, CanResize,
     CheckSizeConstraint},
};

const v3_plugin_view_content_scale_cpp PanelView::kScaleFunctions = {
    {QueryInterface, Ref, Unref},
    {SetContentScaleFactor},
};

PanelView* MakePanelView(ViewOwner& owner, Variant variant) {
#if defined(_WIN32)
    // The panel registers its window classes and loads its pictures as it is
    // made, from the module the platform layer names: this one, not the host
    // program.
    pl::win32::SetModule(pl::win32::ModuleOfAddress(reinterpret_cast<const void*>(&MakePanelView)));
#endif
    return new (std::nothrow) PanelView(owner, variant);
}

v3_plugin_view** FaceOf(PanelView* view) { return reinterpret_cast<v3_plugin_view**>(&view->view); }

HostedPanel& PanelOf(PanelView* view) { return view->panel; }

}  // namespace qv::formats::vst3
