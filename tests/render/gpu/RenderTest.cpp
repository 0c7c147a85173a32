// Frames rendered by the real OpenGL implementation (Mesa's llvmpipe here)
// into an offscreen view and read back: what comes out on the pixels.
#include "GpuTestSupport.h"

#include "render/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvane::gpu {
namespace {

using testing::Programs;
using Pixel = std::array<int, 4>;

// configureLikeSaver's clear colour, 7/255, 12/255 and 25/255, expressed in 8-bit channels.
constexpr Pixel kClear{7, 12, 25, 255};

// Read-back pixels as RGBA bytes, four per pixel, with rows counted from the top left, as pixelOf
// counts them.
struct Image {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    Pixel at(int col, int row) const {
        // Pixel (col, row) starts at byte (row * width + col) * 4. There is no bounds check, so
        // callers keep col and row inside the image.
        const std::size_t i = (std::size_t(row) * width + std::size_t(col)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    // RGB within 8 of kClear counts as clear, so pixels that differ slightly still count as
    // background. Alpha is not compared.
    bool isClear(int col, int row) const {
        const Pixel p = at(col, row);
        for (int c = 0; c < 3; ++c) {
            if (std::abs(p[c] - kClear[c]) > 8) {
                return false;
            }
        }
        return true;
    }
    // The box around the non-clear pixels within `radius` of a point.
    struct Box {
        // left and top start far out, and right and bottom start at -1, so a box that found
        // nothing has count 0 and a negative width and height.
        int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };
    Box blob(int col, int row, int radius) const {
        Box b;
        // The square of side 2 * radius + 1 around the point is clipped to the image, so points
        // near an edge scan fewer pixels.
        for (int y = std::max(0, row - radius); y <= std::min<int>(height - 1, row + radius); ++y) {
            for (int x = std::max(0, col - radius); x <= std::min<int>(width - 1, col + radius);
                 ++x) {
                if (!isClear(x, y)) {
                    b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                    ++b.count;
                }
            }
        }
        return b;
    }
};

Image readBack(const View& view) {
    Image image;
    // Sized from the presented frame, so a resize made after presenting does not change what is
    // read.
    image.width = static_cast<unsigned>(view.presentedSize().width);
    image.height = static_cast<unsigned>(view.presentedSize().height);
    image.rgba.assign(std::size_t(image.width) * image.height * 4, 0);
    // readPixels fails when nothing has been presented or the buffer is too small.
    EXPECT_TRUE(view.readPixels(image.rgba.data(), image.rgba.size()));
    return image;
}

// An elongated octahedron standing along +y, the size of the saver's cone;
// flat normals. Enough shape to tell which way it points.
std::vector<MeshVertex> diamondMesh(float halfHeight, float radius) {
    // Four points on a ring of the given radius in the xz-plane. Each neighbouring pair forms one
    // triangle with the top tip and one with the bottom tip, giving 4 * 2 * 3 = 24 vertices.
    const float ring[4][2] = {{radius, 0}, {0, radius}, {-radius, 0}, {0, -radius}};
    std::vector<MeshVertex> out;
    for (int i = 0; i < 4; ++i) {
        const float* a = ring[i];
        const float* b = ring[(i + 1) % 4];
        for (float tip : {halfHeight, -halfHeight}) {
            // The normal is the triangle's centroid, the average of (0, tip, 0), a and b. For a =
            // (r, 0), b = (0, r) and top tip h, that is (r/3, h/3, r/3), left unnormalised.
            const float cx = (a[0] + b[0]) / 3, cz = (a[1] + b[1]) / 3, cy = tip / 3;
            MeshVertex v[3] = {
                {{0, tip, 0, 0}, {}}, {{a[0], 0, a[1], 0}, {}}, {{b[0], 0, b[1], 0}, {}}};
            for (MeshVertex& m : v) {
                m.normal[0] = cx, m.normal[1] = cy, m.normal[2] = cz; // outward, roughly
            }
            out.insert(out.end(), v, v + 3);
        }
    }
    return out;
}

AgentInstance instance(Vec4 position, Vec4 velocity, Vec4 color, bool sphere) {
    // The last vector's second component is 1 for a sphere and 0 for a cone. Its other components
    // are fixed.
    return {position, velocity, color, {1.0f, sphere ? 1.0f : 0.0f, 0.0f, 0.0f}};
}

// A camera at (0, 0, 10) looking down -z at the origin, as the saver's
// Uniforms describe one.
Uniforms camera(double width, double height) {
    Uniforms u{};
    u.cameraPosition = {0, 0, 10, 1};
    u.cameraBackward = {0, 0, 1, 0};
    u.cameraRight = {1, 0, 0, 0};
    u.cameraUp = {0, 1, 0, 0};
    u.aspect = static_cast<float>(width / height);
    // pixelOf uses the same value. The two must agree for computed pixel positions to land on the
    // drawn shapes.
    u.focalLength = 1.9209821f;
    u.nearPlane = 0.1f;
    u.farPlane = 3000.0f;
    return u;
}

// Where a world point lands, in pixels from the top left, for camera().
std::array<int, 2> pixelOf(const View& view, float x, float y, float z) {
    // Projects as the camera does. Depth is the distance in front of the camera at z = 10, x is
    // divided by the aspect, and coordinates in -1..1 map to pixels with y flipped. At 320x240,
    // (-2.5, 1.5, 0) gives nx = -0.3602 and ny = 0.2881, so column 102 and row 85, since int()
    // truncates.
    const double w = view.drawableSize().width, h = view.drawableSize().height;
    const double depth = 10.0 - z;
    const double nx = x * 1.9209821 / (w / h) / depth, ny = y * 1.9209821 / depth;
    return {int((nx + 1) / 2 * w), int((1 - ny) / 2 * h)};
}

class Scene {
  public:
    Scene(Device& device, Size size)
        : view(device, size), programs(device), queue(device.newCommandQueue()) {
        testing::configureLikeSaver(view);
        const auto mesh = diamondMesh(0.575f, 0.32f);
        meshVertexCount = mesh.size();
        meshBuffer = device.newBuffer(mesh.data(), mesh.size() * sizeof(MeshVertex));
        // There is room for 16 instances and 16 stars. setInstances and setStars copy without
        // checking, so lists must stay within that.
        instanceBuffer = device.newBuffer(16 * sizeof(AgentInstance));
        uniformBuffer = device.newBuffer(sizeof(Uniforms));
        starBuffer = device.newBuffer(16 * sizeof(StarVertex));
    }

    void setInstances(const std::vector<AgentInstance>& list) {
        // Writes go straight into the buffer's memory. The next drawFrame commit draws them, and
        // writing alone leaves the presented frame as it was.
        std::memcpy(instanceBuffer->contents(), list.data(), list.size() * sizeof(AgentInstance));
        instanceCount = list.size();
    }
    void setStars(const std::vector<StarVertex>& list) {
        std::memcpy(starBuffer->contents(), list.data(), list.size() * sizeof(StarVertex));
        starCount = list.size();
    }

    // One frame encoded the way the saver's draw pass encodes it, and
    // presented as a host presents it.
    void drawFrame() {
        // Uniforms are rewritten each frame from the current drawable size, so the aspect follows
        // a resize.
        const Uniforms u = camera(view.drawableSize().width, view.drawableSize().height);
        std::memcpy(uniformBuffer->contents(), &u, sizeof u);
        CommandBuffer& cb = queue->commandBuffer();
        const RenderPassDescriptor* pass = view.currentRenderPassDescriptor();
        Drawable* drawable = view.currentDrawable();
        // A failed ASSERT here returns from drawFrame only, and the calling test keeps running.
        ASSERT_NE(pass, nullptr);
        ASSERT_NE(drawable, nullptr);
        RenderCommandEncoder& enc = cb.renderCommandEncoder(*pass);
        // programs.depth writes depth, so a nearer shape hides one drawn after it, as the sphere
        // check relies on.
        enc.setDepthStencilState(*programs.depth);
        enc.setRenderPipelineState(*programs.stars);
        enc.setVertexBuffer(*starBuffer, 0, 0);
        enc.setVertexBuffer(*uniformBuffer, 0, 1);
        enc.drawPrimitives(PrimitiveType::Point, 0, starCount);
        enc.setRenderPipelineState(*programs.swarm);
        enc.setVertexBuffer(*uniformBuffer, 0, 2);
        enc.setVertexBuffer(*meshBuffer, 0, 0);
        enc.setVertexBuffer(*instanceBuffer, 0, 1);
        enc.drawPrimitives(PrimitiveType::Triangle, 0, meshVertexCount, instanceCount);
        enc.endEncoding();
        cb.presentDrawable(*drawable);
        cb.commit();
        // Presenting here makes this frame the one readBack reads.
        view.present();
    }

    View view;
    Programs programs;
    std::unique_ptr<CommandQueue> queue;
    std::unique_ptr<Buffer> meshBuffer, instanceBuffer, uniformBuffer, starBuffer;
    std::size_t meshVertexCount = 0, instanceCount = 0, starCount = 0;
};

// Encodes a pass with no draws, so the frame is the clear colour alone. The view must have
// targets, since the descriptor and drawable are dereferenced without a null check.
void clearOnlyFrame(View& view, CommandQueue& queue) {
    CommandBuffer& cb = queue.commandBuffer();
    RenderCommandEncoder& enc = cb.renderCommandEncoder(*view.currentRenderPassDescriptor());
    enc.endEncoding();
    cb.presentDrawable(*view.currentDrawable());
    cb.commit();
    view.present();
}

TEST(RenderTest, ClearOnlyFramesReadBackTheClearColourAtEachDrawableSize) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    View view(*device, {64, 48});
    testing::configureLikeSaver(view);
    auto queue = device->newCommandQueue();
    std::vector<std::uint8_t> pixels(64 * 48 * 4);
    EXPECT_FALSE(view.readPixels(pixels.data(), pixels.size())) << "nothing presented yet";

    clearOnlyFrame(view, *queue);
    EXPECT_EQ(view.presentedFrameCount(), 1u);
    Image image = readBack(view);
    ASSERT_EQ(image.rgba.size(), pixels.size());
    for (int row = 0; row < 48; ++row) {
        for (int col = 0; col < 64; ++col) {
            ASSERT_EQ(image.at(col, row), kClear) << col << "," << row;
        }
    }

    // A new size remakes the targets; a new clear colour is used as is.
    view.setDrawableSize({31, 17});
    // 0.5 of 255 is 127.5, read back as 128.
    view.setClearColor({1.0, 0.5, 0.0, 1.0});
    clearOnlyFrame(view, *queue);
    image = readBack(view);
    EXPECT_EQ(image.width, 31u);
    EXPECT_EQ(image.height, 17u);
    for (int row = 0; row < 17; ++row) {
        for (int col = 0; col < 31; ++col) {
            ASSERT_EQ(image.at(col, row), (Pixel{255, 128, 0, 255}));
        }
    }
    // A buffer one byte short of 31 * 17 * 4 is refused.
    EXPECT_FALSE(view.readPixels(pixels.data(), 31 * 17 * 4 - 1)) << "buffer too small";
}

// A view takes the window it is given only on the display its device was
// made for: a window given to a device without one gets no drawing surface,
// and the view says why instead of drawing into nothing.
TEST(RenderTest, AWindowOfAnotherWindowSystemIsRefusedWithTheReason) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    EXPECT_EQ(device->nativeVisualId(), 0u) << "a headless device has no native visual";
    EXPECT_EQ(createRecordingDevice()->nativeVisualId(), 0u);
    unsigned long windowId = 0x400001;
    int notAWindow = 0;
    // One window handle points at an unsigned long and the other at an int. The headless device
    // refuses both the same way.
    const Surface windows[] = {NativeWindow{&windowId}, NativeWindow{&notAWindow}};
    for (const Surface& window : windows) {
        // The trace shows the window's index in the array.
        SCOPED_TRACE(&window - windows);
        View view(*device, {64, 48}, window);
        testing::configureLikeSaver(view);
        const Result<void> targets = view.prepareTargets();
        ASSERT_FALSE(targets);
        EXPECT_NE(targets.error().find("another window system"), std::string::npos)
            << targets.error();
        EXPECT_EQ(view.currentRenderPassDescriptor(), nullptr);
        EXPECT_EQ(view.currentDrawable(), nullptr);
    }
    // The same device draws offscreen all the same.
    View offscreen(*device, {64, 48}, Offscreen{});
    testing::configureLikeSaver(offscreen);
    EXPECT_TRUE(offscreen.prepareTargets());
}

TEST(RenderTest, ConesSpheresAndStarsLandWhereTheCameraPutsThem) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    Scene scene(*device, {320, 240});
    const Vec4 red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    scene.setInstances({
        instance({-2.5f, 1.5f, 0, 1}, {0.3f, 0.2f, 0, 0}, red,
                 true),                                           // sphere: velocity plays no part
        instance({0, 1.5f, 0, 1}, {0.5f, 0, 0, 0}, green, false), // cone along +x
        instance({2.5f, 1.5f, 0, 1}, {0, -0.5f, 0, 0}, green, false), // cone along -y
        instance({2.5f, -1.5f, 0, 1}, {0, 0, 0, 0}, green, false),    // cone at rest
        instance({-2.5f, -1.5f, 1, 1}, {}, blue, true),               // near sphere, drawn first
        instance({-2.5f, -1.5f, 0, 1}, {}, red, true), // far sphere, hidden behind it
    });
    // The star's w is a colour coordinate of the swarm, not a place.
    scene.setStars({{{0, -1.5f, 0, 500}, {1, 1, 1, 1}}});
    scene.drawFrame();
    const Image image = readBack(scene.view);

    // The corners lie outside every shape.
    EXPECT_EQ(image.at(0, 0), kClear);
    EXPECT_EQ(image.at(319, 239), kClear);

    const auto [sx, sy] = pixelOf(scene.view, -2.5f, 1.5f, 0);
    const Pixel sphere = image.at(sx, sy);
    EXPECT_GT(sphere[0], 60);
    // Red clearly outweighs green at the red sphere's centre.
    EXPECT_LT(sphere[1] * 3, sphere[0]);
    EXPECT_EQ(sphere[3], 255);

    const auto [ax, ay] = pixelOf(scene.view, 0, 1.5f, 0);
    // Within 30 pixels of each cone, the box of non-clear pixels shows its orientation. A ratio
    // above 1.3 separates lying from standing.
    const auto along = image.blob(ax, ay, 30);
    EXPECT_GT(along.width(), along.height() * 13 / 10) << "a cone moving along x lies along x";
    EXPECT_GT(image.at(ax, ay)[1], 60);

    const auto [bx, by] = pixelOf(scene.view, 2.5f, 1.5f, 0);
    const auto upright = image.blob(bx, by, 30);
    EXPECT_GT(upright.height(), upright.width() * 13 / 10)
        << "a cone moving along y stands along y";

    const auto [cx, cy] = pixelOf(scene.view, 2.5f, -1.5f, 0);
    const auto resting = image.blob(cx, cy, 30);
    EXPECT_GT(resting.count, 50) << "a cone with no velocity is still drawn";
    // With no velocity the cone keeps the mesh's own +y axis, so it stands taller than wide.
    EXPECT_GT(resting.height(), resting.width());

    // The near sphere is at z = 1, depth 9 from the camera, so its centre is projected with that
    // depth.
    const auto [dx, dy] = pixelOf(scene.view, -2.5f, -1.5f, 1);
    const Pixel front = image.at(dx, dy);
    EXPECT_GT(front[2], 60) << "the nearer sphere hides the one drawn after it";
    EXPECT_LT(front[0], 40);

    const auto [px, py] = pixelOf(scene.view, 0, -1.5f, 0);
    // A radius of 6 finds only the star; every instance centre is much further away in pixels.
    const auto star = image.blob(px, py, 6);
    EXPECT_GT(star.count, 0);
    EXPECT_LE(std::max(star.width(), star.height()), 5) << "a star is a small point";
    int brightest = 0;
    // Takes the brightest green in the 5x5 window around the projected point, since the point may
    // not fall on the exact truncated pixel.
    for (int y = py - 2; y <= py + 2; ++y) {
        for (int x = px - 2; x <= px + 2; ++x) {
            brightest = std::max(brightest, image.at(x, y)[1]);
        }
    }
    EXPECT_GT(brightest, 200);
}

TEST(RenderTest, EachFrameDrawsTheBytesWrittenBeforeItsCommit) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    Scene scene(*device, {96, 64});
    // At 96x64 the origin projects to column 48, row 32.
    const auto centre = pixelOf(scene.view, 0, 0, 0);
    const auto centreAfterFrame = [&](Vec4 color) {
        scene.setInstances({instance({0, 0, 0, 1}, {}, color, true)});
        scene.drawFrame();
        return readBack(scene.view).at(centre[0], centre[1]);
    };
    const Pixel first = centreAfterFrame({1, 0, 0, 1});
    const Pixel second = centreAfterFrame({0, 0, 1, 1});
    EXPECT_GT(first[0], 60);
    EXPECT_LT(first[2], 40);
    EXPECT_GT(second[2], 60);
    EXPECT_LT(second[0], 40);

    // Written but never committed: the last presented frame is unchanged.
    scene.setInstances({instance({0, 0, 0, 1}, {}, {0, 1, 0, 1}, true)});
    // Instance bytes changed without a commit leave the read-back centre as it was in the blue
    // frame.
    EXPECT_EQ(readBack(scene.view).at(centre[0], centre[1]), second);
    EXPECT_EQ(scene.view.presentedFrameCount(), 2u);
}

} // namespace
} // namespace orvane::gpu
