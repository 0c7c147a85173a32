#include "saver/OrvaneScreenSaverView.h"

#include "saver/ClearColor.h"
#include "saver/ErrorDisplay.h"

namespace orvane {

RandomSource& processRandomSource() {
    static RandomSource source;
    return source;
}

OrvaneScreenSaverView::OrvaneScreenSaverView(Rect frame, bool isPreview, HostWindow* host,
                                             SaverEnvironment environment)
    : ScreenSaverView(frame, isPreview, host), environment_(std::move(environment)),
      random_(environment_.random != nullptr ? *environment_.random : processRandomSource()),
      clock_(environment_.clock != nullptr ? *environment_.clock : monotonicClock_) {
    // The members came with their starting values: the 1/30 s animation
    // interval, the pacing's full scale and warm-up, the starting behaviour
    // flags, the swarm's agents and the step's work space.

    // With one sample a pixel the frame can be drawn straight into the
    // window, if the window has a depth buffer of its own.
    const gpu::DeviceOptions deviceOptions{host != nullptr ? host->eglPlatform() : 0u,
                                           host != nullptr ? host->nativeDisplay() : nullptr,
                                           environment_.sampleCount == 1};
    std::string whyNoDevice;
    device_ = environment_.makeDevice ? environment_.makeDevice(deviceOptions)
                                      : gpu::createSystemDefaultDevice(deviceOptions, &whyNoDevice);
    if (!device_) {
        // The system's words first, then why and what to install.
        errorMessage_ = whyNoDevice.empty() ? std::string(kNoDeviceMessage)
                                            : std::string(kNoDeviceMessage) + " " + whyNoDevice;
        return;
    }
    commandQueue_ = device_->newCommandQueue();

    const gpu::Surface surface =
        host != nullptr ? host->addGpuSubview(*device_) : gpu::Surface{gpu::Offscreen{}};
    metalView_ =
        std::make_unique<gpu::View>(*device_, gpu::Size{bounds().width, bounds().height}, surface);
    // Its formats and sample count, then its clear colour; it draws only
    // what this view commits to it, when this view draws.
    Result<void> settings = metalView_->setColorPixelFormat(gpu::PixelFormat::BGRA8Unorm);
    if (settings) {
        settings = metalView_->setDepthStencilPixelFormat(gpu::PixelFormat::Depth32Float);
    }
    if (settings) {
        settings = metalView_->setSampleCount(environment_.sampleCount);
    }
    metalView_->setClearColor({kClearRed, kClearGreen, kClearBlue, kClearAlpha});

    if (Result<void> built = renderer_.createPipeline(
            *device_, *metalView_, environment_.resourceDir, environment_.checkShader);
        !built) {
        showFailure(built.error());
    } else if (!settings) {
        showFailure(targetsMessage(settings.error()));
    }
    renderer_.createGeometry(*device_, random_);
    resetSwarm();
    // The targets are made now, so a size they cannot have is said at once.
    if (!errorMessage_) {
        checkTargets();
    }
}

std::string OrvaneScreenSaverView::targetsMessage(const std::string& why) const {
    return "Cannot create the " + std::to_string(static_cast<long>(bounds().width)) + "x" +
           std::to_string(static_cast<long>(bounds().height)) + " render targets: " + why;
}

void OrvaneScreenSaverView::showFailure(std::string message) {
    errorMessage_ = std::move(message);
    // The GPU view would cover the failure text; hide it so the text shows.
    metalView_->setHidden(true);
    if (host() != nullptr) {
        host()->setGpuSubviewHidden(true);
    }
}

void OrvaneScreenSaverView::checkTargets() {
    const Result<void> targets = metalView_->prepareTargets();
    if (!targets) {
        showFailure(targetsMessage(targets.error()));
        targetsFailed_ = true;
    } else if (targetsFailed_) {
        // A size that fits again: the swarm comes back.
        targetsFailed_ = false;
        errorMessage_.reset();
        metalView_->setHidden(false);
        if (host() != nullptr) {
            host()->setGpuSubviewHidden(false);
        }
    }
}

OrvaneScreenSaverView::~OrvaneScreenSaverView() = default;

void OrvaneScreenSaverView::resetSwarm() {
    started_ = false;
    pacing_.reset();
    swarm_.resetSwarm(random_);
    renderer_.camera.startFollowing(swarm_.agents.data());
}

FrameResult OrvaneScreenSaverView::startAnimation() {
    ScreenSaverView::startAnimation();
    if (started_) {
        return {false, errorMessage_.has_value()};
    }
    started_ = true;
    pacing_.start(clock_.now());
    return drawGpuView();
}

void OrvaneScreenSaverView::stopAnimation() {
    started_ = false;
    ScreenSaverView::stopAnimation();
}

FrameResult OrvaneScreenSaverView::animateOneFrame() {
    // Stopped, or a message shown: the clock is not read, the swarm stands
    // still and no frame is drawn.
    if (!started_ || errorMessage_) {
        return {false, errorMessage_.has_value()};
    }
    const std::uint64_t steps = pacing_.stepsOwedAt(clock_.now());
    for (std::uint64_t i = 0; i < steps; ++i) {
        stepSimulation(kStepSeconds);
    }
    return drawGpuView();
}

void OrvaneScreenSaverView::benchmarkSimulationSteps() {
    for (int i = 0; i < kBenchmarkSteps; ++i) {
        stepSimulation(kStepSeconds);
    }
}

void OrvaneScreenSaverView::drawRect(Rect rect, cairo_t* context) {
    ScreenSaverView::drawRect(rect, context);
    if (!errorMessage_ || context == nullptr) {
        return;
    }
    drawErrorMessage(context, rect, bounds(), *errorMessage_);
}

void OrvaneScreenSaverView::setFrameSize(double width, double height) {
    ScreenSaverView::setFrameSize(width, height);
    // The GPU view fills this view and follows its size. Its targets are
    // remade for the new size before the next frame (a storm of resizes
    // costs no more than the frames drawn), or at once while they have
    // failed: that is the one failure a later size can mend.
    if (metalView_) {
        if (metalView_->setDrawableSize({width, height})) {
            drawableSizeWillChange(*metalView_, metalView_->drawableSize());
        }
        if (targetsFailed_) {
            checkTargets();
        } else {
            targetsStale_ = true;
        }
    }
}

FrameResult OrvaneScreenSaverView::drawInView(gpu::View& view) {
    if (targetsStale_ && !errorMessage_) {
        targetsStale_ = false;
        checkTargets();
    }
    // The GPU view is hidden while a message is shown, but a frame asked for
    // all the same draws nothing.
    if (errorMessage_) {
        return {false, true};
    }
    return {renderer_.drawInView(view, *commandQueue_, swarm_, pacing_.simulationAccumulator),
            false};
}

void OrvaneScreenSaverView::drawableSizeWillChange(gpu::View&, gpu::Size) {
    // Nothing to do: every frame reads the drawable size afresh.
}

void OrvaneScreenSaverView::stepSimulation(float dt) {
    step_.stepSimulation(swarm_, dt, random_);
}

FrameResult OrvaneScreenSaverView::drawGpuView() {
    if (!metalView_) {
        return {false, errorMessage_.has_value()};
    }
    return drawInView(*metalView_);
}

} // namespace orvane
