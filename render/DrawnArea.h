// Where on screen a frame's draws can land, worked out on the CPU from the
// same records the shaders read: a bound of every cone and sphere from its
// instance and the camera, and every star's dot, marked as tiles. The bounds
// are safe, never tight: a pixel the GPU draws always lies in a marked tile.
#pragma once

#include "render/Records.h"
#include "render/gpu/DrawnTiles.h"

#include <cstddef>
#include <span>

namespace orvane {

// The largest distance of any vertex of `mesh` (MeshVertex records) from the
// model's origin: every instance lies within this radius, times its scale,
// of its position, however it is turned.
float meshBoundingRadius(std::span<const std::byte> mesh);

struct DrawnScene {
    const Uniforms& camera; // as this frame's uniforms hold it
    std::span<const AgentInstance> cones;
    std::span<const AgentInstance> spheres;
    float meshRadius; // the larger of the two meshes' bounding radii
    std::span<const StarVertex> stars;
    float starPointSize; // pixels, as the star shader sets it
};

// Marks in `tiles`, already reset to the frame's size, what the scene can
// touch.
// Anything the bounds cannot place (a value that is not finite, a body
// reaching to the camera's near plane) marks the whole frame.
void markDrawnTiles(const DrawnScene& scene, gpu::DrawnTiles& tiles);

} // namespace orvane
