/*
 * Turns a bound wl_seat into the two flags the runner polls. The seat's capabilities event makes
 * or releases the pointer and keyboard proxies, each with a static listener whose data is this
 * object. Pointer, button and key handlers set inputSeen_, and a key press is also looked up
 * through the xkb state, setting quitKeyPressed_ for q, Q or Escape. The keymap the compositor
 * sends builds that state, and modifier events keep it current, so no key is matched before a
 * keymap has arrived. Nothing here clears either flag once it is set.
 */
#include "platform/wayland/WaylandSeat.h"

#include "platform/wayland/IgnoreEvent.h"
#include "platform/wayland/ProxyVersion.h"

#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

namespace orvane {

namespace {

// Every listener here is registered with the WaylandSeat itself as its data, which this cast
// relies on.
WaylandSeat* self(void* data) {
    return static_cast<WaylandSeat*>(data);
}

} // namespace

const wl_seat_listener WaylandSeat::seatListener = {
    .capabilities = onCapabilities,
    .name = ignoreEvent,
};

const wl_pointer_listener WaylandSeat::pointerListener = {
    .enter = onPointerEnter,
    .leave = ignoreEvent,
    .motion = onPointerMotion,
    .button = onPointerButton,
    .axis = ignoreEvent,
    .frame = ignoreEvent,
    .axis_source = ignoreEvent,
    .axis_stop = ignoreEvent,
    .axis_discrete = ignoreEvent,
    .axis_value120 = ignoreEvent,
};

const wl_keyboard_listener WaylandSeat::keyboardListener = {
    .keymap = onKeymap,
    .enter = ignoreEvent,
    .leave = ignoreEvent,
    .key = onKey,
    .modifiers = onModifiers,
    .repeat_info = ignoreEvent,
};

WaylandSeat::WaylandSeat(wl_seat* seat) : seat_(seat) {
    wl_seat_add_listener(seat_, &seatListener, this);
}

// The xkb state goes before the keymap it was made from, and the context last; the seat is let go
// after the pointer and keyboard that were got from it.
WaylandSeat::~WaylandSeat() {
    if (xkbState_ != nullptr) {
        xkb_state_unref(xkbState_);
    }
    if (xkbKeymap_ != nullptr) {
        xkb_keymap_unref(xkbKeymap_);
    }
    if (xkbContext_ != nullptr) {
        xkb_context_unref(xkbContext_);
    }
    releaseKeyboard();
    releasePointer();
    // wl_seat_release is a request only a seat bound at its version or later may send; an older
    // binding can only destroy the proxy on the client's side.
    if (boundSince(seat_, WL_SEAT_RELEASE_SINCE_VERSION)) {
        wl_seat_release(seat_);
    } else {
        wl_seat_destroy(seat_);
    }
}

void WaylandSeat::releasePointer() {
    if (pointer_ == nullptr) {
        return;
    }
    if (boundSince(pointer_, WL_POINTER_RELEASE_SINCE_VERSION)) {
        wl_pointer_release(pointer_);
    } else {
        wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
}

void WaylandSeat::releaseKeyboard() {
    if (keyboard_ == nullptr) {
        return;
    }
    if (boundSince(keyboard_, WL_KEYBOARD_RELEASE_SINCE_VERSION)) {
        wl_keyboard_release(keyboard_);
    } else {
        wl_keyboard_destroy(keyboard_);
    }
    keyboard_ = nullptr;
}

// Capabilities can come again at any time: a proxy is made only when its capability is new, so a
// repeated event makes no second one, and one whose capability went is released.
void WaylandSeat::onCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    WaylandSeat* s = self(data);
    const bool hasPointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasPointer && s->pointer_ == nullptr) {
        s->pointer_ = wl_seat_get_pointer(s->seat_);
        wl_pointer_add_listener(s->pointer_, &pointerListener, s);
    } else if (!hasPointer) {
        s->releasePointer();
    }
    if (hasKeyboard && s->keyboard_ == nullptr) {
        s->keyboard_ = wl_seat_get_keyboard(s->seat_);
        wl_keyboard_add_listener(s->keyboard_, &keyboardListener, s);
    } else if (!hasKeyboard) {
        s->releaseKeyboard();
    }
}

void WaylandSeat::onPointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x,
                                 wl_fixed_t y) {
    self(data)->pointerX_ = x;
    self(data)->pointerY_ = y;
}

void WaylandSeat::onPointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x,
                                  wl_fixed_t y) {
    WaylandSeat* s = self(data);
    // Raw fixed-point values are compared, so a change of even 1/256 of a unit counts; the
    // position is stored either way for the next comparison.
    if (x != s->pointerX_ || y != s->pointerY_) {
        s->inputSeen_ = true;
    }
    s->pointerX_ = x;
    s->pointerY_ = y;
}

void WaylandSeat::onPointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t state) {
    // A release alone, such as one for a button held before the surface appeared, is not input.
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        self(data)->inputSeen_ = true;
    }
}

void WaylandSeat::onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                           std::uint32_t size) {
    self(data)->useKeymap(format, fd, size);
}

void WaylandSeat::useKeymap(std::uint32_t format, int fd, std::uint32_t size) {
    // The descriptor is closed on every path, since the event hands it to the client.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    // The mapping stays valid after the descriptor is closed, and is unmapped once xkb has
    // compiled the text into a keymap that no longer needs it.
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
    // A keymap that fails to compile leaves the previous keymap and state in use.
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

void WaylandSeat::onKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                        std::uint32_t state) {
    WaylandSeat* s = self(data);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        return;
    }
    s->inputSeen_ = true;
    // Before a keymap has arrived a press is still input, but no key can ask to quit.
    if (s->xkbState_ != nullptr) {
        // Wayland's key codes are the kernel's; XKB's are 8 higher.
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(s->xkbState_, key + 8);
        if (sym == XKB_KEY_q || sym == XKB_KEY_Q || sym == XKB_KEY_Escape) {
            s->quitKeyPressed_ = true;
        }
    }
}

void WaylandSeat::onModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                              std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    // Keeps shift, caps lock and layout current so the keysym for a key matches what the user
    // sees; the group goes in as the locked layout.
    if (xkb_state* state = self(data)->xkbState_) {
        xkb_state_update_mask(state, depressed, latched, locked, 0, 0, group);
    }
}

} // namespace orvane
