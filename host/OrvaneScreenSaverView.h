// The saver: one view that owns the swarm, the frame pacing and the renderer
// for its whole life and wires them together in a fixed order.
//
// Creation: animation interval, pacing defaults, behaviour flags, the swarm's
// arrays, then the GPU device (without one the view only shows "No Metal
// device is available."), the command queue, the GPU view with its settings,
// the pipelines, the geometry and the swarm's reset. A failure leaves a
// message that is shown instead of the swarm for the rest of the view's life.
#pragma once

#include "host/ScreenSaverView.h"
#include "pacing/Clock.h"
#include "pacing/FramePacing.h"
#include "render/Renderer.h"
#include "render/gpu/Gpu.h"
#include "sim/Swarm.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvane {

// What the view is made with besides its frame: where it lives, where its
// shader source is, which clock it reads and how it gets its GPU device. The
// defaults are the real ones; tests hand in others.
struct SaverEnvironment {
    std::filesystem::path resourceDir;
    Clock* clock = nullptr;  // null: the monotonic clock
    std::function<std::unique_ptr<gpu::Device>(void* nativeDisplay)> makeDevice;  // null: the system's
    unsigned sampleCount = 4;  // per pixel in the GPU view; 4 is the picture as designed
};

class OrvaneScreenSaverView final : public ScreenSaverView,
                                    public gpu::ViewDelegate,
                                    private FrameTarget {
public:
    OrvaneScreenSaverView(Rect frame, bool isPreview, HostWindow* host, SaverEnvironment environment);
    ~OrvaneScreenSaverView() override;

    void startAnimation() override;
    void stopAnimation() override;
    void animateOneFrame() override;
    void drawRect(Rect rect) override;
    bool isOpaque() const override { return true; }
    void setFrameSize(double width, double height) override;

    void drawInView(gpu::View& view) override;
    void drawableSizeWillChange(gpu::View& view, gpu::Size size) override;

    // Puts the swarm and the frame pacing into their starting state.
    void resetSwarm();

    // For outside callers such as a measuring harness.
    double adaptiveSimulationScaleForFrameIntervals(std::span<const double> intervals);
    void benchmarkSimulationSteps();

    // Owned for the view's life.
    std::unique_ptr<gpu::View> metalView;
    std::unique_ptr<gpu::Device> device;
    std::unique_ptr<gpu::CommandQueue> commandQueue;
    Renderer renderer;
    std::optional<std::string> errorMessage;
    FramePacing pacing;  // holds `started`
    Swarm swarm;

private:
    void stepSimulation(float dt) override;
    void draw() override;

    SaverEnvironment environment_;
    MonotonicClock monotonicClock_;
    Clock& clock_;
};

inline constexpr const char* kNoDeviceMessage = "No Metal device is available.";

} // namespace orvane
