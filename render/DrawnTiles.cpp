#include "render/DrawnTiles.h"

#include "render/ShaderDefines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

// Pixels added on every side: rasterisation rules, sample positions and
// the rounding of the GPU's own arithmetic, with room to spare.
constexpr double kMarginPixels = 2.0;
// The reach grows by this share too, for the rounding of the shader's
// rotation and sums.
constexpr double kRadiusSlack = 1e-3;
// The vertex shader turns a cone along a velocity longer than
// kLeastTurnedVelocity and leaves it as modelled otherwise; near that length
// its float arithmetic may decide either way.
constexpr double kSurelyTurnedVelocity = 2.0 * double(kLeastTurnedVelocity.value);

struct Projection {
    double eye[3], right[3], up[3], backward[3];
    double xScale, yScale; // clip x and y per unit of camera-space x and y, over depth
    double nearPlane;
    double width, height;

    // x right, y up, depth in front of the camera (the shaders' -z).
    void toCamera(const Vec4& p, double out[3]) const {
        const double d[3] = {double(p.x) - eye[0], double(p.y) - eye[1], double(p.z) - eye[2]};
        out[0] = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
        out[1] = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
        out[2] = -(d[0] * backward[0] + d[1] * backward[1] + d[2] * backward[2]);
    }
    double dotRight(const double v[3]) const {
        return v[0] * right[0] + v[1] * right[1] + v[2] * right[2];
    }
    double dotUp(const double v[3]) const { return v[0] * up[0] + v[1] * up[1] + v[2] * up[2]; }
    double dotBackward(const double v[3]) const {
        return v[0] * backward[0] + v[1] * backward[1] + v[2] * backward[2];
    }
    double pixelX(double ndcX) const { return (ndcX + 1.0) * 0.5 * width; }
    double pixelY(double ndcY) const { return (1.0 - ndcY) * 0.5 * height; } // from the top
};

Projection projectionOf(const Uniforms& u, unsigned width, unsigned height) {
    Projection p{};
    const Vec4* vectors[4] = {&u.cameraPosition, &u.cameraRight, &u.cameraUp, &u.cameraBackward};
    double* outs[4] = {p.eye, p.right, p.up, p.backward};
    for (int i = 0; i < 4; ++i) {
        outs[i][0] = vectors[i]->x;
        outs[i][1] = vectors[i]->y;
        outs[i][2] = vectors[i]->z;
    }
    p.xScale = double(u.focalLength) / std::max(double(u.aspect), double(kLeastAspect.value));
    p.yScale = u.focalLength;
    p.nearPlane = u.nearPlane;
    p.width = width;
    p.height = height;
    return p;
}

bool finite(const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A box of half-extents e about camera-space c (x, y, depth): its projection
// has its extremes at the box's corners, nearest or farthest. The GPU clips
// what lies nearer than the near plane, so a box that reaches the camera is
// bounded by its part beyond half that distance (the half leaves room for
// the rounding of the clipping).
void markBox(const Projection& p, const double c[3], const double e[3], gpu::DrawnTiles& tiles) {
    if (!finite(c) || !finite(e)) {
        tiles.markAll();
        return;
    }
    const double farDepth = c[2] + e[2];
    if (farDepth < 0.5 * p.nearPlane) {
        return; // wholly behind the near plane
    }
    const double nearDepth = std::max(c[2] - e[2], 0.5 * p.nearPlane);
    const double xMin = std::min((c[0] - e[0]) / nearDepth, (c[0] - e[0]) / farDepth) * p.xScale;
    const double xMax = std::max((c[0] + e[0]) / nearDepth, (c[0] + e[0]) / farDepth) * p.xScale;
    const double yMin = std::min((c[1] - e[1]) / nearDepth, (c[1] - e[1]) / farDepth) * p.yScale;
    const double yMax = std::max((c[1] + e[1]) / nearDepth, (c[1] + e[1]) / farDepth) * p.yScale;
    tiles.markPixels(p.pixelX(xMin) - kMarginPixels, p.pixelY(yMax) - kMarginPixels,
                     p.pixelX(xMax) + kMarginPixels, p.pixelY(yMin) + kMarginPixels);
}

// Cones turn their y axis along the velocity, as the vertex shader does;
// spheres, and velocities too short to have a direction, keep it.
void markInstances(const Projection& p, std::span<const AgentInstance> instances, MeshReach reach,
                   bool turned, gpu::DrawnTiles& tiles) {
    for (const AgentInstance& a : instances) {
        const double v[3] = {a.velocity.x, a.velocity.y, a.velocity.z};
        if (!finite(v)) {
            tiles.markAll();
            return;
        }
        const double scale = std::fabs(double(a.params.x)) * (1.0 + kRadiusSlack);
        const double along = reach.alongAxis * scale, away = reach.fromAxis * scale;
        const double ball = reach.fromOrigin * scale;
        double c[3];
        p.toCamera(a.position, c);
        double e[3];
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (turned && !(length > kSurelyTurnedVelocity)) {
            // The shader may or may not turn it: any direction will do.
            e[0] = e[1] = e[2] = ball;
        } else {
            const double axis[3] = {turned ? v[0] / length : 0.0, turned ? v[1] / length : 1.0,
                                    turned ? v[2] / length : 0.0};
            // Both the box about the axis and the ball hold the mesh, so
            // the smaller of the two on each side does.
            e[0] = std::min(std::fabs(p.dotRight(axis)) * along + away, ball);
            e[1] = std::min(std::fabs(p.dotUp(axis)) * along + away, ball);
            e[2] = std::min(std::fabs(p.dotBackward(axis)) * along + away, ball);
        }
        markBox(p, c, e, tiles);
        if (tiles.everywhere()) {
            return;
        }
    }
}

void markStars(const Projection& p, std::span<const StarVertex> stars, float pointSize,
               gpu::DrawnTiles& tiles) {
    const double half = 0.5 * double(pointSize) + kMarginPixels;
    for (const StarVertex& s : stars) {
        double c[3];
        p.toCamera(s.position, c);
        if (!finite(c)) {
            tiles.markAll();
            return;
        }
        if (c[2] <= 0.0) {
            continue; // behind the eye: clipped
        }
        const double x = p.pixelX(c[0] / c[2] * p.xScale);
        const double y = p.pixelY(c[1] / c[2] * p.yScale);
        tiles.markPixels(x - half, y - half, x + half, y + half);
    }
}

} // namespace

MeshReach meshReach(std::span<const std::byte> mesh) {
    MeshReach reach;
    for (std::size_t at = 0; at + sizeof(MeshVertex) <= mesh.size(); at += sizeof(MeshVertex)) {
        MeshVertex v;
        std::memcpy(&v, mesh.data() + at, sizeof v);
        const float x = v.position[0], y = v.position[1], z = v.position[2];
        reach.alongAxis = std::max(reach.alongAxis, std::fabs(y));
        reach.fromAxis = std::max(reach.fromAxis, std::sqrt(x * x + z * z));
        reach.fromOrigin = std::max(reach.fromOrigin, std::sqrt(x * x + y * y + z * z));
    }
    return reach;
}

void markDrawnTiles(const DrawnScene& scene, gpu::DrawnTiles& tiles, gpu::DrawnTiles& depthTiles) {
    const Projection p = projectionOf(scene.camera, tiles.width(), tiles.height());
    markStars(p, scene.stars, scene.starPointSize, depthTiles);
    markInstances(p, scene.spheres, scene.sphereReach, false, depthTiles);
    markInstances(p, scene.cones, scene.coneReach, true, tiles);
    tiles.unite(depthTiles);
}

} // namespace orvane
