/*
 * Builds and runs the saver's view: the constructor makes the GPU device, command queue, GPU view,
 * pipelines, geometry and starting swarm in that order, and stops early with `errorMessage` set
 * when no device can be had. After that, `errorMessage` is the shared state that decides whether
 * the swarm or a text is shown: `drawRect` paints the text, and the pacing and renderer are told
 * whether it is set. Each animation tick goes to `FramePacing`, which calls back into this object
 * as its `FrameTarget` to step the swarm and to draw. A draw asks the GPU view to render, and that
 * view, with this object as its delegate, hands the swarm and pacing state to the renderer in
 * `drawInView`.
 */
#include "host/OrvaneScreenSaverView.h"

#include "host/ErrorDisplay.h"

namespace orvane {

namespace {

// The clear colour, 7/255, 12/255, 25/255: a deep night blue.
constexpr gpu::ClearColor kClearColor{0.027450980392156862, 0.047058823529411764,
                                      0.09803921568627451, 1.0};

} // namespace

// `environment_` is declared before `clock_`, so the clock pointer is read from the moved-in copy;
// with none given, `clock_` refers to the view's own monotonic clock.
OrvaneScreenSaverView::OrvaneScreenSaverView(Rect frame, bool isPreview, HostWindow* host,
                                             SaverEnvironment environment)
    : ScreenSaverView(frame, isPreview, host),
      environment_(std::move(environment)),
      clock_(environment_.clock != nullptr ? *environment_.clock : monotonicClock_) {
    // A thirtieth of a second, so the host ticks about 30 times per second.
    setAnimationTimeInterval(0.03333333333333333);
    pacing.adaptiveSimulationScale = 1.0;
    pacing.warmupFrames = kWarmupFrames;
    swarm.movementFlags = kStartingMovementFlags;
    // The swarm's arrays were allocated with the swarm member.

    void* nativeDisplay = host != nullptr ? host->nativeDisplay() : nullptr;
    device = environment_.makeDevice ? environment_.makeDevice(nativeDisplay)
                                     : gpu::createSystemDefaultDevice({nativeDisplay});
    // Returning here leaves `metalView` and `commandQueue` null, which is why `setFrameSize`,
    // `draw` and the destructor check `metalView` before using it.
    if (!device) {
        errorMessage = kNoDeviceMessage;
        return;
    }
    commandQueue = device->newCommandQueue();

    // Without a host the GPU view gets window 0.
    const unsigned long window = host != nullptr ? host->addGpuSubview(device->nativeVisualId()) : 0;
    metalView = std::make_unique<gpu::View>(*device, gpu::Size{bounds().width, bounds().height}, window);
    metalView->setColorPixelFormat(gpu::PixelFormat::BGRA8Unorm);
    metalView->setDepthStencilPixelFormat(gpu::PixelFormat::Depth32Float);
    metalView->setSampleCount(environment_.sampleCount);
    metalView->setClearColor(kClearColor);
    // With the view paused and redrawn only on request, frames come from `draw()` as the pacing
    // calls it.
    metalView->setPaused(true);
    metalView->setEnableSetNeedsDisplay(true);
    metalView->setDelegate(this);

    // A failure is reported through `errorMessage`, not by returning; the geometry and swarm are
    // still set up afterwards.
    renderer.createPipeline(*device, *metalView, environment_.resourceDir, errorMessage);
    if (errorMessage) {
        // The GPU view would cover the failure text; hide it so the text shows.
        metalView->setHidden(true);
        if (host != nullptr) {
            host->setGpuSubviewHidden(true);
        }
    }
    renderer.createGeometry(*device);
    resetSwarm();
}

OrvaneScreenSaverView::~OrvaneScreenSaverView() {
    // Nothing may call back into a half-destroyed view.
    if (metalView) {
        metalView->setDelegate(nullptr);
    }
}

void OrvaneScreenSaverView::resetSwarm() {
    pacing.reset();
    swarm.resetSwarm();
}

void OrvaneScreenSaverView::startAnimation() {
    ScreenSaverView::startAnimation();
    // A second start, without a stop in between, keeps the old timestamp and draws nothing extra.
    if (pacing.started) {
        return;
    }
    pacing.started = true;
    // Stamped here, so the first paced frame measures its time from the start and not from
    // construction.
    pacing.previousTimestamp = clock_.now();
    draw();
}

void OrvaneScreenSaverView::stopAnimation() {
    pacing.started = false;
    ScreenSaverView::stopAnimation();
}

void OrvaneScreenSaverView::animateOneFrame() {
    // This view goes in as the `FrameTarget`, so the pacing's calls come back to `stepSimulation`
    // and `draw` below.
    pacing.animateOneFrame(clock_, errorMessage.has_value(), *this);
}

void OrvaneScreenSaverView::drawRect(Rect rect) {
    ScreenSaverView::drawRect(rect);
    // Only the error case paints anything here; the swarm itself is drawn by the GPU view.
    if (!errorMessage || graphicsContext() == nullptr) {
        return;
    }
    drawErrorMessage(graphicsContext(), rect, bounds(), *errorMessage);
}

void OrvaneScreenSaverView::setFrameSize(double width, double height) {
    ScreenSaverView::setFrameSize(width, height);
    // The GPU view fills this view and follows its size.
    if (metalView) {
        metalView->setDrawableSize({width, height});
    }
}

void OrvaneScreenSaverView::drawInView(gpu::View& view) {
    renderer.drawInView(view, *commandQueue, swarm, pacing.simulationAccumulator,
                        swarm.smoothedCentroid, errorMessage.has_value());
}

void OrvaneScreenSaverView::drawableSizeWillChange(gpu::View&, gpu::Size) {
    // Nothing to do: every frame reads the drawable size afresh.
}

double OrvaneScreenSaverView::adaptiveSimulationScaleForFrameIntervals(
    std::span<const double> intervals) {
    return pacing.adaptiveSimulationScaleForFrameIntervals(intervals);
}

// The namespace-qualified call reaches the free function with this view, not this member again.
void OrvaneScreenSaverView::benchmarkSimulationSteps() { orvane::benchmarkSimulationSteps(*this); }

void OrvaneScreenSaverView::stepSimulation(float dt) { swarm.stepSimulation(dt); }

void OrvaneScreenSaverView::draw() {
    if (metalView) {
        metalView->draw();
    }
}

} // namespace orvane
