// The one door through which tests and benchmarks reach past the saver
// view's public face: to look at its parts (the swarm, the pacing, the
// renderer's objects, what was committed) or to set up a case (a swarm of
// chosen speeds, a message shown, a pipeline missing). The view names this
// struct as its friend; nothing in the saver uses it.
#pragma once

#include "saver/OrvaneScreenSaverView.h"

namespace orvane {

struct ViewTestAccess {
    explicit ViewTestAccess(OrvaneScreenSaverView& view) : view(view) {}

    Swarm& swarm() const { return view.swarm_; }
    FramePacing& pacing() const { return view.pacing_; }
    Renderer& renderer() const { return view.renderer_; }
    gpu::Device* device() const { return view.device_.get(); }
    gpu::CommandQueue* commandQueue() const { return view.commandQueue_.get(); }
    std::optional<std::string>& errorMessage() const { return view.errorMessage_; }

    OrvaneScreenSaverView& view;
};

inline ViewTestAccess parts(OrvaneScreenSaverView& view) {
    return ViewTestAccess(view);
}

} // namespace orvane
