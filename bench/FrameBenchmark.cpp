// One headless frame of the saver at 1920x1080 beside an empty frame (clear,
// resolve, present) of the same size on the same device, in the same run.
//
// The GPU layer never waits for the GPU, so every timed frame ends with a
// read-back of the presented image (View::readPixels, which has to wait for
// the frame to finish): real time then counts the GPU's work, here Mesa's
// llvmpipe, whose rasteriser threads also show in the process CPU time. Both
// frames pay the same read-back of the 1920x1080 image, so the ratio
// understates the difference of the GPU work alone.
//
//   BM_SceneFrame     animateOneFrame with the clock 1/30 s further each time:
//                     the simulation steps owed (3 or 4), camera, instances and
//                     the three draws
//   BM_EmptyFrame     a view into which an empty pass is encoded
//   BM_SceneOverEmpty both, alternately, timed one by one: the ratio of their
//                     real times and of their process CPU times, and the
//                     real-time ratio with the read-back (timed alone) taken
//                     out of both
#include "pacing/Clock.h"
#include "pacing/Constants.h"
#include "render/gpu/Gpu.h"
#include "saver/OrvaneScreenSaverView.h"
#include "tests/support/ViewTestAccess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace orvane;

constexpr double kWidth = 1920.0;
constexpr double kHeight = 1080.0;

// Clears, resolves and presents: what every frame costs before it draws.
void drawEmptyPass(gpu::View& view, gpu::CommandQueue& queue) {
    gpu::CommandBuffer& commandBuffer = queue.commandBuffer();
    const gpu::RenderPassDescriptor* pass = view.currentRenderPassDescriptor();
    gpu::Drawable* drawable = view.currentDrawable();
    if (pass == nullptr || drawable == nullptr) {
        return;
    }
    commandBuffer.renderCommandEncoder(*pass).endEncoding();
    commandBuffer.presentDrawable(*drawable);
    commandBuffer.commit();
    view.present();
}

// What a host does with a frame of the saver: presents what it drew.
void present(OrvaneScreenSaverView& saver, FrameResult frame) {
    if (frame.drawn) {
        saver.metalView()->present();
    }
}

struct Frames {
    ManualClock clock{0.0};
    std::unique_ptr<OrvaneScreenSaverView> saver;
    std::unique_ptr<gpu::CommandQueue> emptyQueue;
    std::unique_ptr<gpu::View> emptyView;
    std::vector<std::uint8_t> pixels;
    long tick = 0;

    Frames() {
        SaverEnvironment env;
        env.resourceDir = ORVANE_SOURCE_DIR "/resources";
        env.clock = &clock;
        saver = std::make_unique<OrvaneScreenSaverView>(Rect{0, 0, kWidth, kHeight}, false, nullptr,
                                                        std::move(env));
        if (saver->errorMessage()) {
            std::fprintf(stderr, "frame_benchmark: %s\n", saver->errorMessage()->c_str());
            std::exit(1);
        }
        pixels.resize(static_cast<std::size_t>(kWidth * kHeight * 4));

        // The empty frame draws into the same kind of targets as the saver.
        gpu::Device& device = *parts(*saver).device();
        emptyQueue = device.newCommandQueue();
        emptyView = std::make_unique<gpu::View>(device, gpu::Size{kWidth, kHeight});
        const gpu::View& model = *saver->metalView();
        if (!emptyView->setColorPixelFormat(model.colorPixelFormat()) ||
            !emptyView->setDepthStencilPixelFormat(model.depthStencilPixelFormat()) ||
            !emptyView->setSampleCount(model.sampleCount())) {
            std::abort();
        }
        emptyView->setClearColor(model.clearColor());

        // Warm up: the pacing's first frames, and one frame with cones and
        // spheres both, so that the driver has compiled every shader variant
        // before anything is timed. The swarm is put back afterwards.
        present(*saver, saver->startAnimation());
        for (int k = 0; k < 40; ++k) {
            sceneFrame();
        }
        Swarm& swarm = parts(*saver).swarm();
        const Swarm kept = swarm;
        for (int i = 0; i < kAgentCount; i += 2) {
            swarm.agents[i].velocity = {};
            swarm.agents[i].previousVelocity = {};
        }
        present(*saver, saver->drawInView(*saver->metalView()));
        swarm = kept;
        for (int k = 0; k < 10; ++k) {
            emptyFrame();
        }
    }

    void sceneFrame() {
        ++tick;
        clock.set(static_cast<double>(tick) / kFramesPerSecond);
        present(*saver, saver->animateOneFrame());
        if (!saver->metalView()->readPixels(pixels.data(), pixels.size())) {
            std::abort();
        }
    }

    void emptyFrame() {
        drawEmptyPass(*emptyView, *emptyQueue);
        if (!emptyView->readPixels(pixels.data(), pixels.size())) {
            std::abort();
        }
    }
};

// Made on first use and never destroyed: the GL context stays until exit.
Frames& frames() {
    static Frames* f = new Frames;
    return *f;
}

void addFrameRate(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SceneFrame(benchmark::State& state) {
    Frames& f = frames();
    for (auto _ : state) {
        f.sceneFrame();
    }
    addFrameRate(state);
}
BENCHMARK(BM_SceneFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

void BM_EmptyFrame(benchmark::State& state) {
    Frames& f = frames();
    for (auto _ : state) {
        f.emptyFrame();
    }
    addFrameRate(state);
}
BENCHMARK(BM_EmptyFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One scene frame and one empty frame per iteration, each timed on its own,
// so both see the same machine at the same moment.
void BM_SceneOverEmpty(benchmark::State& state) {
    Frames& f = frames();
    using Clock = std::chrono::steady_clock;
    double sceneReal = 0, emptyReal = 0, readReal = 0, sceneCpu = 0, emptyCpu = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = processCpuSeconds();
        f.sceneFrame();
        const auto t1 = Clock::now();
        const double c1 = processCpuSeconds();
        f.emptyFrame();
        const auto t2 = Clock::now();
        const double c2 = processCpuSeconds();
        // The read-back alone, of the frame just read: what both frames
        // above paid on top of their own work.
        f.emptyView->readPixels(f.pixels.data(), f.pixels.size());
        const auto t3 = Clock::now();
        sceneReal += std::chrono::duration<double>(t1 - t0).count();
        emptyReal += std::chrono::duration<double>(t2 - t1).count();
        readReal += std::chrono::duration<double>(t3 - t2).count();
        sceneCpu += c1 - c0;
        emptyCpu += c2 - c1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scene_ms"] = sceneReal / n * 1e3;
    state.counters["empty_ms"] = emptyReal / n * 1e3;
    state.counters["readback_ms"] = readReal / n * 1e3;
    state.counters["ratio"] = sceneReal / emptyReal;
    state.counters["ratio_no_readback"] = (sceneReal - readReal) / (emptyReal - readReal);
    state.counters["scene_cpu_ms"] = sceneCpu / n * 1e3;
    state.counters["empty_cpu_ms"] = emptyCpu / n * 1e3;
    state.counters["cpu_ratio"] = sceneCpu / emptyCpu;
}
BENCHMARK(BM_SceneOverEmpty)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
