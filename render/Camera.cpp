/*
 * Builds each frame's camera from the swarm. The basis comes from fixed angles, and the eye sits a
 * fixed distance behind a follow point. That point closes part of its gap to the agents' centroid
 * every frame, and startFollowing must run first to place it. updateCamera interpolates every
 * agent between its last two states, writes the camera block into the uniforms, and returns the
 * interpolation fraction and the |w| range for the instance pass.
 */
#include "render/Camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// One simulation step; alpha is the unstepped time over this, so 0.05 s left gives 0.5.
constexpr double kStepSeconds = 0.1;
constexpr float kPolarAngle = 1.0471976f; // from +y: 60 degrees
constexpr float kAzimuth = 0.7853982f;    // from +z towards +x: 45 degrees
constexpr float kDistance = 48.0f;
constexpr float kHalfFieldOfView = 0.47996554f; // 27.5 degrees; the whole field is 55
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 3000.0f;
// The follow point closes this share of its gap every drawn frame, whatever
// the frame interval or simulation rate: k = 1 - e^-0.13333334, about 0.1248.
constexpr float kFollowExponent = -0.13333334f;

Vec4 cross3(Vec4 a, Vec4 b) {
    // Cross product of the x, y and z parts only; w is ignored and set to 0.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vec4 normalise3(Vec4 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Length from x, y and z only; the result's w is 0, as for a direction.
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

} // namespace

CameraBasis computeCameraBasis() {
    const float sinPolar = std::sin(kPolarAngle);
    const float cosPolar = std::cos(kPolarAngle);
    const float sinAzimuth = std::sin(kAzimuth);
    const float cosAzimuth = std::cos(kAzimuth);
    // About (0.612, 0.5, 0.612) for these angles, already unit length; normalising only trims
    // rounding.
    const Vec4 backward =
        normalise3({sinPolar * sinAzimuth, cosPolar, sinPolar * cosAzimuth, 0.0f});
    // Backward is 60 degrees from +y, never parallel to it, so this product is never zero.
    const Vec4 right = normalise3(cross3({0.0f, 1.0f, 0.0f, 0.0f}, backward));
    // Backward and right are unit and perpendicular, so their product is unit too.
    const Vec4 up = cross3(backward, right); // already unit to float precision
    return {backward, right, up};
}

void Camera::startFollowing(const Agent* agents) {
    float sumX = 0.0f, sumY = 0.0f, sumZ = 0.0f;
    for (int i = 0; i < kAgentCount; ++i) {
        sumX += agents[i].position.x;
        sumY += agents[i].position.y;
        sumZ += agents[i].position.z;
    }
    // Uses the latest positions, not interpolated ones, so the first frame starts at the current
    // centroid.
    smoothedCentroid = {sumX / kAgentCountAsFloat, sumY / kAgentCountAsFloat,
                        sumZ / kAgentCountAsFloat, 0.0f};
}

CameraFrame Camera::updateCamera(const Agent* agents, double simulationAccumulator,
                                 double drawableWidth, double drawableHeight, Uniforms* uniforms) {
    // Computed on the first call only; the basis never changes.
    static const CameraBasis basis = computeCameraBasis();

    // Clamping the height to 1 keeps a zero-height drawable from dividing by zero; 1920 by 1080
    // gives about 1.778.
    const float aspect = static_cast<float>(drawableWidth / std::max(drawableHeight, 1.0));
    // No lower bound: the driver leaves the accumulator at most a rounding
    // remainder below zero.
    const float alpha = static_cast<float>(std::min(simulationAccumulator / kStepSeconds, 1.0));

    // These start at opposite extremes so the first agent sets both.
    float wMin = std::numeric_limits<float>::max();
    float wMax = -std::numeric_limits<float>::max();
    float sumX = 0.0f;
    float sumY = 0.0f;
    float sumZ = 0.0f;
    for (int i = 0; i < kAgentCount; ++i) {
        // All four components are interpolated, so w, and with it the colour range, matches the
        // drawn positions.
        const Vec4 p = interpolate(agents[i].previousPosition, agents[i].position, alpha);
        const float a = std::fabs(p.w);
        wMin = std::min(wMin, a);
        wMax = std::max(wMax, a);
        sumX = sumX + p.x;
        sumY = sumY + p.y;
        sumZ = sumZ + p.z;
    }
    const float count = static_cast<float>(kAgentCount);
    const float centroidX = sumX / count;
    const float centroidY = sumY / count;
    const float centroidZ = sumZ / count;

    // The same value every frame, about 0.1248: a gap of 10 shrinks to about 8.75 after one frame.
    const float k = 1.0f - std::exp(kFollowExponent);
    smoothedCentroid.x = smoothedCentroid.x + k * (centroidX - smoothedCentroid.x);
    smoothedCentroid.y = smoothedCentroid.y + k * (centroidY - smoothedCentroid.y);
    smoothedCentroid.z = smoothedCentroid.z + k * (centroidZ - smoothedCentroid.z);

    // The eye moves only with the follow point, so the view direction never turns.
    const Vec4 eye{smoothedCentroid.x + kDistance * basis.backward.x,
                   smoothedCentroid.y + kDistance * basis.backward.y,
                   smoothedCentroid.z + kDistance * basis.backward.z, 1.0f};

    uniforms->cameraPosition = eye;
    uniforms->cameraBackward = basis.backward;
    uniforms->cameraRight = basis.right;
    uniforms->cameraUp = basis.up;
    uniforms->aspect = aspect;
    // One over tan(27.5 degrees), about 1.921.
    uniforms->focalLength = 1.0f / std::tan(kHalfFieldOfView);
    uniforms->nearPlane = kNearPlane;
    uniforms->farPlane = kFarPlane;

    // Alpha is at most 1, so positions never run past the latest state.
    return {alpha, wMin, wMax};
}

} // namespace orvane
