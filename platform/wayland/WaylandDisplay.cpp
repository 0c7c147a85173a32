#include "platform/wayland/WaylandDisplay.h"

#include "platform/wayland/IgnoreEvent.h"
#include "platform/wayland/ProxyVersion.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// Version 6 has surfaces tell their preferred buffer scale; libwayland's
// headers before 1.22 do not know its events, and a surface of version 6
// would get events its listener has no slot for.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr std::uint32_t kCompositorVersion = 6;
#else
constexpr std::uint32_t kCompositorVersion = 4;
#endif

WaylandDisplay* self(void* data) {
    return static_cast<WaylandDisplay*>(data);
}

using Outputs = std::vector<std::unique_ptr<WaylandOutput>>;

Outputs::iterator findIn(Outputs& list, wl_output* output) {
    return std::find_if(list.begin(), list.end(),
                        [output](const auto& o) { return o->output == output; });
}

Outputs::iterator findIn(Outputs& list, std::uint32_t name) {
    return std::find_if(list.begin(), list.end(),
                        [name](const auto& o) { return o->name == name; });
}

void release(const WaylandOutput& output) {
    if (boundSince(output.output, WL_OUTPUT_RELEASE_SINCE_VERSION)) {
        wl_output_release(output.output);
    } else {
        wl_output_destroy(output.output);
    }
}

} // namespace

const wl_registry_listener WaylandDisplay::registryListener = {
    .global = onGlobal,
    .global_remove = onGlobalRemove,
};

const wl_output_listener WaylandDisplay::outputListener = {
    .geometry = ignoreEvent,
    .mode = ignoreEvent,
    .done = onOutputDone,
    .scale = onOutputScale,
    .name = ignoreEvent,
    .description = ignoreEvent,
};

const xdg_wm_base_listener WaylandDisplay::wmBaseListener = {
    .ping = onPing,
};

void WaylandDisplay::onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
    self(data)->bindGlobal(name, interface, version);
}

void WaylandDisplay::onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    self(data)->removeGlobal(name);
}

// The output's first properties are in: it may get its surface.
void WaylandDisplay::onOutputDone(void* data, wl_output* output) {
    self(data)->outputDone(output);
}

// Before the first `done` as well as later, when the user changes it.
void WaylandDisplay::onOutputScale(void* data, wl_output* output, std::int32_t factor) {
    WaylandDisplay* d = self(data);
    for (auto* list : {&d->pendingOutputs_, &d->outputs_}) {
        if (const auto it = findIn(*list, output); it != list->end()) {
            (*it)->scale = std::max(1, static_cast<int>(factor));
        }
    }
}

void WaylandDisplay::onPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

WaylandDisplay::WaylandDisplay(wl_display* display) : display_(display) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
}

RoundTrip WaylandDisplay::bindGlobals(std::chrono::steady_clock::time_point deadline) {
    // The first answer brings the globals, which are bound meanwhile; the
    // second, the bound outputs' first properties.
    const RoundTrip globals = roundTripBefore(display_, deadline);
    return globals == RoundTrip::Answered ? roundTripBefore(display_, deadline) : globals;
}

WaylandDisplay::~WaylandDisplay() {
    onOutputAdded = nullptr;
    onOutputRemoved = nullptr;
    seat_.reset();
    for (const auto* list : {&pendingOutputs_, &outputs_}) {
        for (const auto& o : *list) {
            release(*o);
        }
    }
    if (layerShell_ != nullptr) {
        zwlr_layer_shell_v1_destroy(layerShell_);
    }
    if (wmBase_ != nullptr) {
        xdg_wm_base_destroy(wmBase_);
    }
    if (subcompositor_ != nullptr) {
        wl_subcompositor_destroy(subcompositor_);
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

const WaylandOutput* WaylandDisplay::findOutput(wl_output* output) const {
    for (const auto& o : outputs_) {
        if (o->output == output) {
            return o.get();
        }
    }
    return nullptr;
}

void WaylandDisplay::bindGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
    const auto is = [interface](const wl_interface& i) {
        return std::strcmp(interface, i.name) == 0;
    };
    if (is(wl_compositor_interface)) {
        compositor_ = bind<wl_compositor>(registry_, name, &wl_compositor_interface, version,
                                          kCompositorVersion);
    } else if (is(wl_shm_interface)) {
        shm_ = bind<wl_shm>(registry_, name, &wl_shm_interface, version, 1);
    } else if (is(wl_subcompositor_interface)) {
        subcompositor_ =
            bind<wl_subcompositor>(registry_, name, &wl_subcompositor_interface, version, 1);
    } else if (is(xdg_wm_base_interface)) {
        wmBase_ = bind<xdg_wm_base>(registry_, name, &xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(wmBase_, &wmBaseListener, this);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        // Version 3 brought the exclusive keyboard we ask for in the saver.
        layerShell_ =
            bind<zwlr_layer_shell_v1>(registry_, name, &zwlr_layer_shell_v1_interface, version, 3);
    } else if (is(wl_seat_interface) && seat_ == nullptr) {
        // Version 5 can release the seat; its pointer and keyboard can be
        // released from version 3.
        seat_ = std::make_unique<WaylandSeat>(
            bind<wl_seat>(registry_, name, &wl_seat_interface, version, 5));
    } else if (is(wl_output_interface)) {
        addOutput(name, version);
    }
}

void WaylandDisplay::addOutput(std::uint32_t name, std::uint32_t version) {
    // Version 3 can release the output once it has gone.
    auto output = std::make_unique<WaylandOutput>();
    output->name = name;
    output->output = bind<wl_output>(registry_, name, &wl_output_interface, version, 3);
    wl_output_add_listener(output->output, &outputListener, this);
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) {
        pendingOutputs_.push_back(std::move(output));
        return;
    }
    // An output without `done` has told all it will as it is bound.
    outputs_.push_back(std::move(output));
    if (onOutputAdded) {
        onOutputAdded(*outputs_.back());
    }
}

void WaylandDisplay::removeGlobal(std::uint32_t name) {
    // Not yet described: never announced, so nobody holds it.
    if (const auto it = findIn(pendingOutputs_, name); it != pendingOutputs_.end()) {
        release(**it);
        pendingOutputs_.erase(it);
        return;
    }
    const auto it = findIn(outputs_, name);
    if (it == outputs_.end()) {
        return;
    }
    // Its holders let go while it still exists, then it goes.
    const std::unique_ptr<WaylandOutput> gone = std::move(*it);
    outputs_.erase(it);
    if (onOutputRemoved) {
        onOutputRemoved(*gone);
    }
    release(*gone);
}

void WaylandDisplay::outputDone(wl_output* output) {
    const auto it = findIn(pendingOutputs_, output);
    if (it == pendingOutputs_.end()) {
        return; // a later change of an output already announced
    }
    outputs_.push_back(std::move(*it));
    pendingOutputs_.erase(it);
    if (onOutputAdded) {
        onOutputAdded(*outputs_.back());
    }
}

} // namespace orvane
