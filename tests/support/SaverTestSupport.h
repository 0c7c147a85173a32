// Shared set-up for the saver view's tests: views on the recording device or
// on the headless OpenGL device, swarms of chosen speeds, shader folders made
// from the shipped source by text edits, and a few colour measures for
// read-back frames.
#pragma once

#include "pacing/Clock.h"
#include "render/gpu/Gpu.h"
#include "saver/OrvaneScreenSaverView.h"
#include "tests/support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane::testing {

inline std::filesystem::path shippedResourceDir() {
    return ORVANE_SOURCE_DIR "/resources";
}

inline std::string shippedShaderSource() {
    std::ifstream in(shippedResourceDir() / kShaderFileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A view that records what it encodes and touches no GPU.
inline std::unique_ptr<OrvaneScreenSaverView>
makeRecordingView(Clock& clock, Rect frame = {0, 0, 640, 360}, bool isPreview = false,
                  std::filesystem::path resourceDir = shippedResourceDir()) {
    SaverEnvironment env;
    env.resourceDir = std::move(resourceDir);
    env.clock = &clock;
    env.makeDevice = [](const gpu::DeviceOptions&) { return gpu::createRecordingDevice(); };
    return std::make_unique<OrvaneScreenSaverView>(frame, isPreview, nullptr, std::move(env));
}

// A view on the system's headless OpenGL device (Mesa's llvmpipe without a
// GPU). Its errorMessage is the no-device message when there is none.
inline std::unique_ptr<OrvaneScreenSaverView>
makeHeadlessView(Clock& clock, Rect frame, std::filesystem::path resourceDir = shippedResourceDir(),
                 unsigned sampleCount = 4) {
    SaverEnvironment env;
    env.resourceDir = std::move(resourceDir);
    env.clock = &clock;
    env.sampleCount = sampleCount;
    return std::make_unique<OrvaneScreenSaverView>(frame, false, nullptr, std::move(env));
}

// What a host does with a frame of the view: presents what it drew.
inline FrameResult present(OrvaneScreenSaverView& view, FrameResult frame) {
    if (frame.drawn) {
        view.metalView()->present();
    }
    return frame;
}

// The view redrawn as it stands (no simulation step), as a host asks for when
// the GPU view must be shown again, and presented.
inline FrameResult redraw(OrvaneScreenSaverView& view) {
    return present(view, view.drawInView(*view.metalView()));
}

#define ORVANE_SKIP_WITHOUT_DEVICE(view)                                                           \
    if (parts(*(view)).device() == nullptr)                                                        \
    GTEST_SKIP() << "no headless OpenGL 4.3 device on this machine"

// Gives agent i a steady velocity (the same before and after the latest
// step, so any interpolation fraction sees it): fast(i) picks 1.0 along x,
// well above the cone threshold, or rest.
inline void setSpeeds(Swarm& swarm, const std::function<bool(int)>& fast) {
    for (int i = 0; i < kAgentCount; ++i) {
        const Vec4 v = fast(i) ? Vec4{0.6f, 0.5f, -0.62f, 0.3f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        swarm.agents[i].velocity = v;
        swarm.agents[i].previousVelocity = v;
    }
}

// Moves every agent, so that the camera's follow point has somewhere to go.
inline void shiftSwarm(Swarm& swarm, Vec4 by) {
    for (int i = 0; i < kAgentCount; ++i) {
        swarm.agents[i].position = swarm.agents[i].position + by;
        swarm.agents[i].previousPosition = swarm.agents[i].previousPosition + by;
    }
}

// Under AddressSanitizer the program that a test runs is instrumented too,
// and its handlers would turn a crash or a failed allocation in the trial of
// an edited shader into a report of its own and exit status 1. The trial is
// meant to meet them as the real program does, so the sanitizer keeps out.
inline void runProgramsWithoutSanitizerHandlers() {
#if defined(__SANITIZE_ADDRESS__)
    ::setenv("ASAN_OPTIONS",
             "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
             "handle_abort=0:allocator_may_return_null=1",
             1);
#endif
}

// A temporary folder, removed with the object; it may hold a Shaders.glsl.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvane-shaders-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void writeShaderSource(const std::string& text) const {
        std::ofstream(path_ / kShaderFileName, std::ios::binary) << text;
    }

  private:
    std::filesystem::path path_;
};

// The text with every `from` replaced by `to`; fails the test if there is none.
inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the shader source no longer holds " << from;
    for (; at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// --- read-back frames -------------------------------------------------------

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // top row first
    Rgb at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline Frame readFrame(gpu::View& view) {
    Frame f;
    f.width = static_cast<int>(view.presentedSize().width);
    f.height = static_cast<int>(view.presentedSize().height);
    f.rgba.resize(static_cast<std::size_t>(f.width) * f.height * 4);
    EXPECT_TRUE(view.readPixels(f.rgba.data(), f.rgba.size()));
    return f;
}

// Hue in turns (0 red, 1/3 green, 2/3 blue) and HSV saturation.
inline double hueOf(Rgb c) {
    const int hi = std::max({c.r, c.g, c.b});
    const int lo = std::min({c.r, c.g, c.b});
    if (hi == lo) {
        return 0.0;
    }
    const double d = hi - lo;
    double h;
    if (hi == c.r) {
        h = (c.g - c.b) / d;
    } else if (hi == c.g) {
        h = 2.0 + (c.b - c.r) / d;
    } else {
        h = 4.0 + (c.r - c.g) / d;
    }
    h /= 6.0;
    return h < 0.0 ? h + 1.0 : h;
}

inline double saturationOf(Rgb c) {
    const int hi = std::max({c.r, c.g, c.b});
    const int lo = std::min({c.r, c.g, c.b});
    return hi == 0 ? 0.0 : static_cast<double>(hi - lo) / hi;
}

} // namespace orvane::testing
