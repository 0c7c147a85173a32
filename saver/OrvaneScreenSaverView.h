// The saver: one view that owns the swarm, the frame pacing and the renderer
// for its whole life and wires them together in a fixed order.
//
// A tick reads top to bottom in animateOneFrame: the clock's reading goes to
// the pacing, which says how many steps are owed; the view runs them on the
// swarm and draws (drawInView), where the renderer encodes the frame into the
// GPU view and commits it. It returns what the host does next: present the
// frame, or show the view's message.
//
// Creation: animation interval, pacing defaults, behaviour flags, the swarm's
// arrays, then the GPU device (without one the view only shows "No Metal
// device is available."), the command queue, the GPU view with its settings,
// the pipelines, the geometry, the swarm's reset and the GPU view's render
// targets. A failure leaves a message that is shown instead of the swarm for
// the rest of the view's life; only render targets that the view's size
// cannot have are tried again when the size changes.
#pragma once

#include "pacing/Clock.h"
#include "pacing/FramePacing.h"
#include "render/Renderer.h"
#include "render/gpu/Gpu.h"
#include "saver/ScreenSaverView.h"
#include "sim/Random.h"
#include "sim/Swarm.h"
#include "sim/SwarmStep.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// What the view is made with besides its frame: where it lives, where its
// shader source is, which clock it reads, how it gets its GPU device and who
// vets its shader source. The defaults are the real ones (the program adds
// its check of the source); tests hand in others.
struct SaverEnvironment {
    std::filesystem::path resourceDir;
    Clock* clock = nullptr; // null: the monotonic clock
    std::function<std::unique_ptr<gpu::Device>(const gpu::DeviceOptions&)>
        makeDevice;                 // null: the system's
    RandomSource* random = nullptr; // null: the process's one, shared by its views
    unsigned sampleCount = 4;       // per pixel in the GPU view; 4 is the picture as designed
    ShaderCheck checkShader;        // null: every shader source is compiled in this process
};

struct ViewTestAccess;
// The random source every view of the process draws from, so that a second
// view continues the sequence where the first left it.
RandomSource& processRandomSource();

class OrvaneScreenSaverView final : public ScreenSaverView {
  public:
    OrvaneScreenSaverView(Rect frame, bool isPreview, HostWindow* host,
                          SaverEnvironment environment);
    ~OrvaneScreenSaverView() override;

    FrameResult startAnimation() override;
    void stopAnimation() override;
    FrameResult animateOneFrame() override;
    void drawRect(Rect rect, cairo_t* context) override;
    bool isOpaque() const override { return true; }
    void setFrameSize(double width, double height) override;

    // One frame of the swarm as it stands into `view` (always metalView()),
    // with no simulation step: what startAnimation and animateOneFrame draw
    // with, and what a host calls when the GPU view must be redrawn.
    FrameResult drawInView(gpu::View& view);
    // The GPU view's drawable has a new size: nothing to do, as every frame
    // reads the size afresh.
    void drawableSizeWillChange(gpu::View& view, gpu::Size size);

    // The message shown instead of the swarm, for the rest of the view's life
    // (only render targets that a later size can have are tried again).
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    // The GPU view the frames are presented in (a host reads frames back
    // from it); null without a GPU device.
    gpu::View* metalView() const { return metalView_.get(); }
    // True while the message shown is that the GPU view's render targets
    // cannot be made at the view's size (a later size may mend it).
    bool targetsFailed() const { return targetsFailed_; }

    // A fixed amount of simulation work for timing: kBenchmarkSteps steps,
    // whatever the state of the view; nothing else changes.
    void benchmarkSimulationSteps();

  private:
    // Tests and benchmarks reach the parts through this one door, to look at
    // them or to set up a case.
    friend struct ViewTestAccess;

    // Puts the swarm and the frame pacing into their starting state.
    void resetSwarm();

    void stepSimulation(float dt);
    // One frame into the GPU view now; nothing drawn without one.
    FrameResult drawGpuView();
    void showFailure(std::string message);
    std::string targetsMessage(const std::string& why) const;
    // Makes the GPU view's targets for its size; shows why when they cannot
    // be made, and takes the message back when they can again.
    void checkTargets();

    bool targetsFailed_ = false;
    bool targetsStale_ = false; // resized since the targets were checked

    // Owned for the view's life.
    std::unique_ptr<gpu::View> metalView_;
    std::unique_ptr<gpu::Device> device_;
    std::unique_ptr<gpu::CommandQueue> commandQueue_;
    Renderer renderer_;
    std::optional<std::string> errorMessage_;
    bool started_ = false; // between a start and the next stop
    FramePacing pacing_;
    Swarm swarm_;

    SaverEnvironment environment_;
    RandomSource& random_;
    SwarmStep step_;
    MonotonicClock monotonicClock_;
    Clock& clock_;
};

inline constexpr const char* kNoDeviceMessage = "No Metal device is available.";

} // namespace orvane
