// The connection to a Wayland compositor and what the saver takes from it:
// the globals it binds (compositor, shared memory, sub-surfaces, xdg-shell,
// layer-shell), the outputs as they come and go, and the seat's input (see
// WaylandSeat).
#pragma once

#include "platform/wayland/Protocols.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandSeat.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
    // trips), giving up when the compositor has not answered by `deadline`.
    RoundTrip bindGlobals(std::chrono::steady_clock::time_point deadline);

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    wl_subcompositor* subcompositor() const { return subcompositor_; }
    xdg_wm_base* wmBase() const { return wmBase_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }

    // The outputs whose first properties are in, each announced through
    // onOutputAdded. An output the compositor has announced but not yet
    // described is known only here: it is neither listed nor found, and if
    // it goes before its first `done` nobody hears of it.
    const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return outputs_; }
    const WaylandOutput* findOutput(wl_output* output) const;
    // Told when an output appears (after its first properties) and before
    // one goes away (its wl_output is released right after).
    std::function<void(const WaylandOutput&)> onOutputAdded;
    std::function<void(const WaylandOutput&)> onOutputRemoved;

    bool inputSeen() const { return seat_ && seat_->inputSeen(); }
    bool quitKeyPressed() const { return seat_ && seat_->quitKeyPressed(); }

  private:
    static const wl_registry_listener registryListener;
    static const wl_output_listener outputListener;
    static const xdg_wm_base_listener wmBaseListener;

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void onOutputDone(void* data, wl_output* output);
    static void onOutputScale(void* data, wl_output* output, std::int32_t factor);
    static void onPing(void* data, xdg_wm_base* base, std::uint32_t serial);

    void bindGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void removeGlobal(std::uint32_t name);
    void outputDone(wl_output* output);
    void addOutput(std::uint32_t name, std::uint32_t version);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    std::unique_ptr<WaylandSeat> seat_;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
    std::vector<std::unique_ptr<WaylandOutput>> pendingOutputs_; // bound, not yet described
};

} // namespace orvane
