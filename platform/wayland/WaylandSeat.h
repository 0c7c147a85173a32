// The seat's input as the saver reads it: recorded as flags the runner reads
// between frames, never acted on inside a handler. A key press, a button
// press and a pointer that really moved count as input (an enter, and a
// motion to where the pointer already was, as compositors send when a
// surface appears under a resting pointer, are not movement); q and Esc, by
// keysym through the keymap the compositor sends, also ask to quit.
//
// The pointer and the keyboard come and go with the seat's capabilities
// (a virtual device added while the saver runs); they are released, so the
// compositor stops sending their events, rather than merely forgotten.
#pragma once

#include "platform/wayland/Protocols.h"

#include <cstdint>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace orvane {

class WaylandSeat {
  public:
    // Takes ownership of a bound seat (version 5 or lower).
    explicit WaylandSeat(wl_seat* seat);
    ~WaylandSeat();
    WaylandSeat(const WaylandSeat&) = delete;
    WaylandSeat& operator=(const WaylandSeat&) = delete;

    bool inputSeen() const { return inputSeen_; }
    bool quitKeyPressed() const { return quitKeyPressed_; }

  private:
    static const wl_seat_listener seatListener;
    static const wl_pointer_listener pointerListener;
    static const wl_keyboard_listener keyboardListener;

    static void onCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
    static void onPointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial,
                               wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    static void onPointerMotion(void* data, wl_pointer* pointer, std::uint32_t time, wl_fixed_t x,
                                wl_fixed_t y);
    static void onPointerButton(void* data, wl_pointer* pointer, std::uint32_t serial,
                                std::uint32_t time, std::uint32_t button, std::uint32_t state);
    static void onKeymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd,
                         std::uint32_t size);
    static void onKey(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t time,
                      std::uint32_t key, std::uint32_t state);
    static void onModifiers(void* data, wl_keyboard* keyboard, std::uint32_t serial,
                            std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                            std::uint32_t group);

    void releasePointer();
    void releaseKeyboard();
    void useKeymap(std::uint32_t format, int fd, std::uint32_t size);

    wl_seat* seat_;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xkb_context* xkbContext_ = nullptr;
    xkb_keymap* xkbKeymap_ = nullptr;
    xkb_state* xkbState_ = nullptr;
    wl_fixed_t pointerX_ = 0, pointerY_ = 0;
    bool inputSeen_ = false;
    bool quitKeyPressed_ = false;
};

} // namespace orvane
