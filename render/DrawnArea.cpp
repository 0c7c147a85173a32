#include "render/DrawnArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

// Pixels added on every side: rasterisation rules, sample positions and
// the rounding of the GPU's own arithmetic, with room to spare.
constexpr double kMarginPixels = 2.0;
// The radius grows by this share too, for the rounding of the shader's
// rotation and sums.
constexpr double kRadiusSlack = 1e-3;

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
    p.xScale = double(u.focalLength) / std::max(double(u.aspect), 1e-6);
    p.yScale = u.focalLength;
    p.nearPlane = u.nearPlane;
    p.width = width;
    p.height = height;
    return p;
}

bool finite(const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A ball of radius r about camera-space c: its projection lies within that of
// the box about it, whose extremes are at its corners, nearest or farthest.
void markBall(const Projection& p, const double c[3], double r, gpu::DrawnTiles& tiles) {
    const double depth = c[2];
    if (!finite(c) || !std::isfinite(r)) {
        tiles.markAll();
        return;
    }
    if (depth + r < 0.5 * p.nearPlane) {
        return; // wholly behind the near plane
    }
    if (depth - r < 2.0 * p.nearPlane) {
        tiles.markAll(); // reaches the camera: no safe bound on screen
        return;
    }
    const double nearDepth = depth - r, farDepth = depth + r;
    const double xMin = std::min((c[0] - r) / nearDepth, (c[0] - r) / farDepth) * p.xScale;
    const double xMax = std::max((c[0] + r) / nearDepth, (c[0] + r) / farDepth) * p.xScale;
    const double yMin = std::min((c[1] - r) / nearDepth, (c[1] - r) / farDepth) * p.yScale;
    const double yMax = std::max((c[1] + r) / nearDepth, (c[1] + r) / farDepth) * p.yScale;
    tiles.markPixels(p.pixelX(xMin) - kMarginPixels, p.pixelY(yMax) - kMarginPixels,
                     p.pixelX(xMax) + kMarginPixels, p.pixelY(yMin) + kMarginPixels);
}

void markInstances(const Projection& p, std::span<const AgentInstance> instances, float meshRadius,
                   gpu::DrawnTiles& tiles) {
    for (const AgentInstance& a : instances) {
        double c[3];
        p.toCamera(a.position, c);
        const double r = double(meshRadius) * std::fabs(double(a.params.x)) * (1.0 + kRadiusSlack);
        markBall(p, c, r, tiles);
        // A velocity the shader cannot turn along is not bounded either.
        if (!std::isfinite(a.velocity.x) || !std::isfinite(a.velocity.y) ||
            !std::isfinite(a.velocity.z)) {
            tiles.markAll();
        }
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

float meshBoundingRadius(std::span<const std::byte> mesh) {
    float largest = 0.0f;
    for (std::size_t at = 0; at + sizeof(MeshVertex) <= mesh.size(); at += sizeof(MeshVertex)) {
        MeshVertex v;
        std::memcpy(&v, mesh.data() + at, sizeof v);
        const float x = v.position[0], y = v.position[1], z = v.position[2];
        largest = std::max(largest, std::sqrt(x * x + y * y + z * z));
    }
    return largest;
}

void markDrawnTiles(const DrawnScene& scene, gpu::DrawnTiles& tiles) {
    const Projection p = projectionOf(scene.camera, tiles.width(), tiles.height());
    markStars(p, scene.stars, scene.starPointSize, tiles);
    markInstances(p, scene.cones, scene.meshRadius, tiles);
    markInstances(p, scene.spheres, scene.meshRadius, tiles);
}

} // namespace orvane
