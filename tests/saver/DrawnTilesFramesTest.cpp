// Frames done only where the swarm is must be the frames done whole: the same
// saver run twice side by side, one view drawing every pixel of every frame
// and one clearing and resolving only the tiles its draws can touch (and the
// ones the frame before touched, and clearing only where the frame before
// drew), compared byte for byte frame after frame, across a resize. With the
// shipped shader source most frames are done in part; with an edited one,
// whose bodies or stars may reach beyond what the CPU works out, the frames
// must still be the whole ones. The frames done in part are also presented
// as into a window, through a back buffer that the window system keeps from
// frame to frame (X11) or does not (Wayland's two buffers taken in turn):
// what the window shows must be the whole frame either way.
#include "tests/support/SaverTestSupport.h"

#include "sim/Random.h"

namespace orvane::testing {
namespace {

// A host window without a window system: its view draws offscreen, tile by
// tile, and presents into stand-ins for a window's buffers when told to.
class TileByTileHost final : public HostWindow {
  public:
    explicit TileByTileHost(gpu::WindowBuffers buffers) : buffers_(buffers) {}
    unsigned eglPlatform() const override { return 0; }
    void* nativeDisplay() override { return nullptr; }
    gpu::Surface addGpuSubview(const gpu::Device&) override {
        return gpu::Offscreen{.onlyDrawnTiles = true, .windowBuffers = buffers_};
    }
    void setGpuSubviewHidden(bool) override {}

  private:
    gpu::WindowBuffers buffers_;
};

std::unique_ptr<OrvaneScreenSaverView> makeView(Clock& clock, RandomSource& random,
                                                HostWindow* host, unsigned samples,
                                                const std::filesystem::path& resourceDir) {
    SaverEnvironment env;
    env.resourceDir = resourceDir;
    env.clock = &clock;
    env.random = &random;
    env.sampleCount = samples;
    return std::make_unique<OrvaneScreenSaverView>(Rect{0, 0, 640, 360}, false, host,
                                                   std::move(env));
}

// Puts a few agents about the eye of camera `u`, beside it and across its
// near plane, at depths that change with `step`.
void placeAboutTheEye(Swarm& swarm, const Uniforms& u, int step) {
    const Vec4 eye = u.cameraPosition, backward = u.cameraBackward, right = u.cameraRight;
    for (int i = 0; i < 8; ++i) {
        // Centres from behind the eye to just beyond the near plane (0.1),
        // and to the side by more than a body's reach (0.66).
        const float depth = 0.05f * float(i % 4) - 0.05f + 0.01f * float(step);
        const float side = (i < 4 ? -1.0f : 1.0f) * (0.9f + 0.02f * float(step));
        Agent& agent = swarm.agents[i];
        agent.position = {eye.x - backward.x * depth + right.x * side,
                          eye.y - backward.y * depth + right.y * side,
                          eye.z - backward.z * depth + right.z * side, agent.position.w};
        agent.previousPosition = agent.position;
    }
}

struct SourceCase {
    const char* name;
    const char* line;       // a line of the shipped source, or null: the source as shipped
    const char* editedLine; // what the line becomes
    gpu::WindowBuffers windowBuffers;
};

void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawnTilesFrames : public ::testing::TestWithParam<SourceCase> {};

// Every count above one sample is done in part alike (llvmpipe has only
// four); one sample is done whole.
TEST_P(DrawnTilesFrames, AreTheBytesOfWholeFrames) {
    const SourceCase& c = GetParam();
    TempFolder folder;
    const bool shipped = c.line == nullptr;
    if (!shipped) {
        folder.writeShaderSource(replaceAll(shippedShaderSource(), c.line, c.editedLine));
    }
    const std::filesystem::path resourceDir = shipped ? shippedResourceDir() : folder.path();
    const unsigned samples = 4;
    int partialAboutTheEye = 0;
    ManualClock wholeClock(2.0), tilesClock(2.0);
    RandomSource wholeRandom(12345u), tilesRandom(12345u);
    TileByTileHost host(c.windowBuffers);
    auto whole = makeView(wholeClock, wholeRandom, nullptr, samples, resourceDir);
    ORVANE_SKIP_WITHOUT_DEVICE(whole);
    auto tiles = makeView(tilesClock, tilesRandom, &host, samples, resourceDir);
    ASSERT_FALSE(whole->errorMessage()) << *whole->errorMessage();
    ASSERT_FALSE(tiles->errorMessage()) << *tiles->errorMessage();
    present(*whole, whole->startAnimation());
    present(*tiles, tiles->startAnimation());

    int framesThatMoved = 0, framesWithSpheres = 0;
    std::vector<std::uint8_t> last;
    const auto compare = [&] {
        const Renderer& renderer = parts(*tiles).renderer();
        framesWithSpheres += renderer.sphereInstanceCount != 0 ? 1 : 0;
        const Frame expected = readFrame(*whole->metalView());
        const Frame got = readFrame(*tiles->metalView());
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        ASSERT_TRUE(got.rgba == expected.rgba) << "a frame done by tiles differs from the whole";
        framesThatMoved += last != expected.rgba ? 1 : 0;
        last = expected.rgba;
    };
    for (int frame = 1; frame <= 45; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 30) {
            whole->setFrameSize(500, 300);
            tiles->setFrameSize(500, 300);
        }
        const double now = 2.0 + frame / 15.0;
        wholeClock.set(now);
        tilesClock.set(now);
        present(*whole, whole->animateOneFrame());
        present(*tiles, tiles->animateOneFrame());
        compare();
        if (HasFatalFailure()) {
            return;
        }
        if (frame >= 10 && frame < 20) {
            // Agents at rest are drawn as spheres, the only bodies that write
            // depth; which ones rest changes from frame to frame, so that
            // depth written by the last frame lies where cones now pass.
            const auto fast = [frame](int i) { return (i + frame) % 3 != 0; };
            setSpeeds(parts(*whole).swarm(), fast);
            setSpeeds(parts(*tiles).swarm(), fast);
            redraw(*whole);
            redraw(*tiles);
            compare();
            if (HasFatalFailure()) {
                return;
            }
        }
        if (frame >= 20 && frame < 25) {
            // Bodies that reach the camera are clipped by the GPU at the
            // near plane; their tiles must hold what is left of them.
            const auto& camera =
                *static_cast<const Uniforms*>(parts(*tiles).renderer().uniformBuffer->contents());
            placeAboutTheEye(parts(*whole).swarm(), camera, frame - 20);
            placeAboutTheEye(parts(*tiles).swarm(), camera, frame - 20);
            const std::uint64_t inPart = tiles->metalView()->passesInPartCount();
            redraw(*whole);
            redraw(*tiles);
            partialAboutTheEye += int(tiles->metalView()->passesInPartCount() - inPart);
            compare();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    // The comparison means something only if the picture kept changing and,
    // with the shipped source, most frames were done in part; an edited
    // source's never are.
    EXPECT_GE(framesThatMoved, 55);
    EXPECT_EQ(framesWithSpheres, 10);
    const std::uint64_t inPart = tiles->metalView()->passesInPartCount();
    if (shipped) {
        EXPECT_GE(inPart, 55u);
        EXPECT_GE(partialAboutTheEye, 4);
    } else {
        EXPECT_EQ(inPart, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DrawnTilesFrames,
    ::testing::Values(SourceCase{"Shipped", nullptr, nullptr, gpu::WindowBuffers::Absent},
                      SourceCase{"ShippedInAWindowThatKeepsItsBuffer", nullptr, nullptr,
                                 gpu::WindowBuffers::Kept},
                      SourceCase{"ShippedInAWindowThatDoesNotKeepItsBuffer", nullptr, nullptr,
                                 gpu::WindowBuffers::NotKept},
                      SourceCase{"BodiesTwiceAsBig", "m.position.xyz * a.params.x",
                                 "m.position.xyz * a.params.x * 2.0", gpu::WindowBuffers::NotKept},
                      SourceCase{"StarsOf12Pixels", "gl_PointSize = ORVANE_STAR_POINT_SIZE;",
                                 "gl_PointSize = 12.0;", gpu::WindowBuffers::Absent}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::testing
