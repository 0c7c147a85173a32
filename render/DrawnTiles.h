// The drawn tiles of a frame (gpu::DrawnTiles): where on screen its draws can
// land, worked out on the CPU from the same records the shaders read: a box
// about every cone (turned along its velocity) and sphere from its instance
// and the camera, projected, and every star's dot, marked as tiles. The
// bounds are safe, never tight: a pixel the GPU draws always lies in a marked
// tile. The GPU layer then clears, resolves and presents only those tiles
// (render/gpu/DrawnTileRects.h).
#pragma once

#include "render/Records.h"
#include "render/gpu/DrawnTiles.h"

#include <cstddef>
#include <span>

namespace orvane {

// How far a mesh (MeshVertex records) reaches from the model's origin:
// along its y axis, which the shader turns along a cone's velocity, away
// from that axis, and in all. Every instance lies within these, times its
// scale, of its position.
struct MeshReach {
    float alongAxis = 0.0f;
    float fromAxis = 0.0f;
    float fromOrigin = 0.0f;
};
MeshReach meshReach(std::span<const std::byte> mesh);

struct DrawnScene {
    const Uniforms& camera; // as this frame's uniforms hold it
    std::span<const AgentInstance> cones;
    MeshReach coneReach;
    std::span<const AgentInstance> spheres;
    MeshReach sphereReach;
    std::span<const StarVertex> stars;
    float starPointSize; // pixels, as the star shader sets it (kStarPointSize)
};

// Marks in `tiles` what the scene can touch, and in `depthTiles` what its
// draws that write depth can (the stars and spheres; cones only test it);
// both already reset to the frame's size. A value that is not finite marks
// the whole frame.
void markDrawnTiles(const DrawnScene& scene, gpu::DrawnTiles& tiles, gpu::DrawnTiles& depthTiles);

} // namespace orvane
