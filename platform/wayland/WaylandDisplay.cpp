#include "platform/wayland/WaylandDisplay.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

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
    [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
        self(data)->global(name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { self(data)->globalRemove(name); },
};

const wl_output_listener WaylandDisplay::outputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
       const char*, const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    // done: the output's first properties are in; it may get its surface.
    [](void* data, wl_output* output) {
        WaylandDisplay* d = self(data);
        auto& pending = d->pendingOutputs_;
        const auto it = std::find_if(pending.begin(), pending.end(),
                                     [output](WaylandOutput* o) { return o->output == output; });
        if (it == pending.end()) {
            return;
        }
        WaylandOutput* added = *it;
        pending.erase(it);
        if (d->onOutputAdded) {
            d->onOutputAdded(*added);
        }
    },
    [](void* data, wl_output* output, std::int32_t factor) {
        for (auto& o : self(data)->outputs_) {
            if (o->output == output) {
                o->scale = std::max(1, static_cast<int>(factor));
            }
        }
    },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const wl_seat_listener WaylandDisplay::seatListener = {
    [](void* data, wl_seat*, std::uint32_t capabilities) {
        self(data)->seatCapabilities(capabilities);
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener WaylandDisplay::pointerListener = {
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
        self(data)->pointerAt(x, y, true);
    },
    [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        self(data)->pointerAt(x, y, false);
    },
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
        if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
            self(data)->inputSeen_ = true;
        }
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener WaylandDisplay::keyboardListener = {
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        self(data)->keymap(format, fd, size);
    },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
       std::uint32_t state) { self(data)->key(key, state); },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
       std::uint32_t locked, std::uint32_t group) {
        if (xkb_state* state = self(data)->xkbState_) {
            xkb_state_update_mask(state, depressed, latched, locked, 0, 0, group);
        }
    },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const xdg_wm_base_listener WaylandDisplay::wmBaseListener = {
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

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
    if (xkbState_ != nullptr) {
        xkb_state_unref(xkbState_);
    }
    if (xkbKeymap_ != nullptr) {
        xkb_keymap_unref(xkbKeymap_);
    }
    if (xkbContext_ != nullptr) {
        xkb_context_unref(xkbContext_);
    }
    if (keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
    }
    if (pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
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

void WaylandDisplay::global(std::uint32_t name, const char* interface, std::uint32_t version) {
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
        seat_ = bind<wl_seat>(registry_, name, &wl_seat_interface, version, 5);
        wl_seat_add_listener(seat_, &seatListener, this);
    } else if (is(wl_output_interface)) {
        auto output = std::make_unique<WaylandOutput>();
        output->name = name;
        output->output = bind<wl_output>(registry_, name, &wl_output_interface, version, 2);
        wl_output_add_listener(output->output, &outputListener, this);
        pendingOutputs_.push_back(output.get());
        outputs_.push_back(std::move(output));
    }
}

void WaylandDisplay::globalRemove(std::uint32_t name) {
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

void WaylandDisplay::seatCapabilities(std::uint32_t capabilities) {
    const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasPointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &pointerListener, this);
    } else if (!hasPointer && pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
    }
    if (hasKeyboard && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
    } else if (!hasKeyboard && keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
    }
}

void WaylandDisplay::pointerAt(wl_fixed_t x, wl_fixed_t y, bool entered) {
    if (!entered && (x != pointerX_ || y != pointerY_)) {
        inputSeen_ = true;
    }
    pointerX_ = x;
    pointerY_ = y;
}

void WaylandDisplay::keymap(std::uint32_t format, int fd, std::uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    if (xkbContext_ == nullptr) {
        xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }
    xkb_keymap* keymap =
        xkbContext_ == nullptr
            ? nullptr
            : xkb_keymap_new_from_string(xkbContext_, static_cast<const char*>(text),
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) {
        return;
    }
    if (xkbState_ != nullptr) {
        xkb_state_unref(xkbState_);
    }
    if (xkbKeymap_ != nullptr) {
        xkb_keymap_unref(xkbKeymap_);
    }
    xkbKeymap_ = keymap;
    xkbState_ = xkb_state_new(keymap);
}

void WaylandDisplay::key(std::uint32_t key, std::uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        return;
    }
    inputSeen_ = true;
    if (xkbState_ != nullptr) {
        // Wayland's key codes are the kernel's; XKB's are 8 higher.
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(xkbState_, key + 8);
        if (sym == XKB_KEY_q || sym == XKB_KEY_Q || sym == XKB_KEY_Escape) {
            quitKeyPressed_ = true;
        }
    }
}

} // namespace orvane
