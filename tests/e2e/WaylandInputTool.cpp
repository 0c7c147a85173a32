// orvane-wayland-input: input for the end-to-end tests on a compositor that
// has no input devices (sway headless). It adds a virtual pointer and a
// virtual keyboard to the seat, so that clients get a wl_pointer and a
// wl_keyboard, then does its actions in order and ends:
//
//   wait MS           sleep (clients bind the new devices meanwhile)
//   motion DX DY      move the pointer by DX, DY
//   button            press and release the left button
//   key CODE          press and release the key with this kernel key code
//
// The virtual keyboard protocol has no XML file on this system, so its two
// interfaces are described here by hand: they are small and frozen.
#include "virtual-pointer-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

// zwp_virtual_keyboard_manager_v1 and zwp_virtual_keyboard_v1, version 1.
extern const wl_interface keyboardInterface;
const wl_interface* createTypes[] = {&wl_seat_interface, &keyboardInterface};
const wl_message managerRequests[] = {{"create_virtual_keyboard", "on", createTypes}};
const wl_interface managerInterface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes},
    {"key", "uuu", noTypes},
    {"modifiers", "uuuu", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface keyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4,
                                        keyboardRequests,          0, nullptr};

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    wl_proxy* keyboards = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, managerInterface.name) == 0) {
        g->keyboards =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

std::uint32_t now() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The default keymap, as a file the compositor can map.
bool sendKeymap(wl_proxy* keyboard) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        return false;
    }
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    if (written) {
        wl_proxy_marshal(keyboard, 0, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                         static_cast<std::uint32_t>(size));
    }
    if (fd >= 0) {
        close(fd);
    }
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return written;
}

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "orvane-wayland-input: no compositor\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    wl_display_roundtrip(display);
    if (g.seat == nullptr || g.pointers == nullptr || g.keyboards == nullptr) {
        std::fprintf(stderr, "orvane-wayland-input: no virtual pointer or keyboard protocol\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
    auto* keyboard = reinterpret_cast<wl_proxy*>(
        wl_proxy_marshal_constructor(g.keyboards, 0, &keyboardInterface, g.seat, nullptr));
    if (!sendKeymap(keyboard)) {
        return 1;
    }
    wl_display_roundtrip(display);

    for (int i = 1; i < argc; ++i) {
        const std::string action = argv[i];
        const auto number = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (action == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(number()));
        } else if (action == "motion") {
            const int dx = number(), dy = number();
            zwlr_virtual_pointer_v1_motion(pointer, now(), wl_fixed_from_int(dx),
                                           wl_fixed_from_int(dy));
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (action == "button") {
            constexpr std::uint32_t kLeftButton = 0x110;
            zwlr_virtual_pointer_v1_button(pointer, now(), kLeftButton,
                                           WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, now(), kLeftButton,
                                           WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (action == "key") {
            const auto code = static_cast<std::uint32_t>(number());
            wl_proxy_marshal(keyboard, 1, now(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_proxy_marshal(keyboard, 1, now(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else {
            std::fprintf(stderr, "orvane-wayland-input: unknown action '%s'\n", action.c_str());
            return 2;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "orvane-wayland-input: the compositor went away\n");
            return 1;
        }
    }
    wl_proxy_marshal(keyboard, 3);
    wl_proxy_destroy(keyboard);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
