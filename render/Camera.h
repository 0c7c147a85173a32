// The per-frame camera. The fourth coordinate is not projected: an agent's
// 3-D position is its x, y and z, and w only sets its colour. The camera looks
// at a smoothed follow point from a fixed direction and distance and never
// turns; it only translates with the swarm.
#pragma once

#include "render/Records.h"
#include "sim/Agent.h"
#include "sim/Vec4.h"

namespace orvane {

// The camera's fixed orthonormal basis (w = 0 in each): backward points from
// the follow point to the eye, and right x up = backward.
struct CameraBasis {
    Vec4 backward;
    Vec4 right;
    Vec4 up;
};

// What the frame's instance pass needs from the camera step: how far between
// the last two simulation states the picture stands, and the smallest and
// largest |w| of the interpolated positions.
struct CameraFrame {
    float alpha;
    float wMin;
    float wMax;
};

// The basis from its constant angles (60 degrees from +y, 45 degrees from +z
// towards +x). Depends on nothing else, so it is the same every frame.
CameraBasis computeCameraBasis();

// An agent's state a fraction alpha of the way from the previous step to the
// latest one, on all four components.
inline Vec4 interpolate(Vec4 previous, Vec4 current, float alpha) {
    return previous + (current - previous) * alpha;
}

// The camera: the point it follows, smoothed from frame to frame.
struct Camera {
    Vec4 smoothedCentroid; // the follow point (x, y, z); w is never read

    // Starts following the agents where they stand: the follow point at the
    // mean of their positions' x, y and z (the saver does this at its reset).
    void startFollowing(const Agent* agents);

    // Runs once per drawn frame, before the instance pass. Reads the 500
    // agents, moves smoothedCentroid's x, y and z a fixed share of the way
    // towards the swarm's centroid (its w is neither read nor written), and
    // writes the frame's camera block into *uniforms. simulationAccumulator
    // is the simulated time not yet stepped; drawableWidth and drawableHeight
    // are in pixels (a height below 1 counts as 1).
    CameraFrame updateCamera(const Agent* agents, double simulationAccumulator,
                             double drawableWidth, double drawableHeight, Uniforms* uniforms);
};

} // namespace orvane
