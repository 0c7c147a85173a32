#include "platform/wayland/WaylandDisplay.h"

#include "platform/wayland/IgnoreEvent.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

WaylandDisplay* self(void* data) {
    return static_cast<WaylandDisplay*>(data);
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

void WaylandDisplay::onOutputScale(void* data, wl_output* output, std::int32_t factor) {
    for (auto& o : self(data)->outputs_) {
        if (o->output == output) {
            o->scale = std::max(1, static_cast<int>(factor));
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

bool WaylandDisplay::bindGlobals() {
    return wl_display_roundtrip(display_) >= 0 && wl_display_roundtrip(display_) >= 0;
}

WaylandDisplay::~WaylandDisplay() {
    onOutputAdded = nullptr;
    onOutputRemoved = nullptr;
    seat_.reset();
    for (auto& o : outputs_) {
        wl_output_destroy(o->output);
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
        compositor_ = bind<wl_compositor>(registry_, name, &wl_compositor_interface, version, 4);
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
        auto output = std::make_unique<WaylandOutput>();
        output->name = name;
        output->output = bind<wl_output>(registry_, name, &wl_output_interface, version, 2);
        wl_output_add_listener(output->output, &outputListener, this);
        pendingOutputs_.push_back(output.get());
        outputs_.push_back(std::move(output));
    }
}

void WaylandDisplay::removeGlobal(std::uint32_t name) {
    const auto it = std::find_if(outputs_.begin(), outputs_.end(),
                                 [name](const auto& o) { return o->name == name; });
    if (it == outputs_.end()) {
        return;
    }
    const auto pending = std::find(pendingOutputs_.begin(), pendingOutputs_.end(), it->get());
    if (pending != pendingOutputs_.end()) {
        pendingOutputs_.erase(pending);
    } else if (onOutputRemoved) {
        onOutputRemoved(**it);
    }
    wl_output_destroy((*it)->output);
    outputs_.erase(it);
}

void WaylandDisplay::outputDone(wl_output* output) {
    const auto it = std::find_if(pendingOutputs_.begin(), pendingOutputs_.end(),
                                 [output](WaylandOutput* o) { return o->output == output; });
    if (it == pendingOutputs_.end()) {
        return;
    }
    WaylandOutput* added = *it;
    pendingOutputs_.erase(it);
    if (onOutputAdded) {
        onOutputAdded(*added);
    }
}

} // namespace orvane
