// The connection to a Wayland compositor and what the saver takes from it:
// the globals it binds (compositor, shared memory, sub-surfaces, xdg-shell,
// layer-shell), the outputs as they come and go, and the seat's input.
//
// Input is only recorded here, as flags the runner reads between frames:
// a key press, a button press and a pointer that really moved (an enter, and
// a motion to where the pointer already was, as compositors send when a
// surface appears under a resting pointer, are not movement), and q or Esc
// (by keysym, through the keymap the compositor sends).
#pragma once

#include "platform/wayland/Protocols.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace orvane {

struct WaylandOutput {
    std::uint32_t name = 0; // the registry's name of the global
    wl_output* output = nullptr;
    int scale = 1;
};

class WaylandDisplay {
  public:
    // Takes ownership of a connected display and asks for its globals.
    explicit WaylandDisplay(wl_display* display);
    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    // Binds the globals and reads the outputs' first properties (two round
    // trips). False when the connection failed meanwhile.
    bool bindGlobals();

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    wl_subcompositor* subcompositor() const { return subcompositor_; }
    xdg_wm_base* wmBase() const { return wmBase_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }

    const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return outputs_; }
    const WaylandOutput* findOutput(wl_output* output) const;
    // Told when an output appears (after its first properties) and before
    // one goes away (its wl_output is released right after).
    std::function<void(const WaylandOutput&)> onOutputAdded;
    std::function<void(const WaylandOutput&)> onOutputRemoved;

    bool inputSeen() const { return inputSeen_; }
    bool quitKeyPressed() const { return quitKeyPressed_; }

  private:
    static const wl_registry_listener registryListener;
    static const wl_output_listener outputListener;
    static const wl_seat_listener seatListener;
    static const wl_pointer_listener pointerListener;
    static const wl_keyboard_listener keyboardListener;
    static const xdg_wm_base_listener wmBaseListener;

    void global(std::uint32_t name, const char* interface, std::uint32_t version);
    void globalRemove(std::uint32_t name);
    void seatCapabilities(std::uint32_t capabilities);
    void pointerAt(wl_fixed_t x, wl_fixed_t y, bool entered);
    void keymap(std::uint32_t format, int fd, std::uint32_t size);
    void key(std::uint32_t key, std::uint32_t state);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xkb_context* xkbContext_ = nullptr;
    xkb_keymap* xkbKeymap_ = nullptr;
    xkb_state* xkbState_ = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
    std::vector<WaylandOutput*> pendingOutputs_; // bound, first properties not yet done
    wl_fixed_t pointerX_ = 0, pointerY_ = 0;
    bool inputSeen_ = false;
    bool quitKeyPressed_ = false;
};

} // namespace orvane
