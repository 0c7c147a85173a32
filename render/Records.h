// The records that the CPU writes and the shader programs read. Every layout
// here is mirrored byte for byte by resources/Shaders.glsl; the asserts pin
// the offsets the shaders rely on.
#pragma once

#include "sim/Vec4.h"

#include <cstddef>

namespace orvane {

// One vertex of the cone or sphere mesh. The padding floats carry nothing and
// no shader reads them; they are written as zero.
struct alignas(16) MeshVertex {
    float position[4]; // x, y, z, padding
    float normal[4];   // x, y, z, padding
};

// One star of the background field: a point in 4-D space and its colour.
struct alignas(16) StarVertex {
    Vec4 position;
    float color[4]; // r, g, b, a
};

// The per-frame camera block. No matrices: the shaders form the view and
// projection transforms from the eye, the basis and four scalars.
struct alignas(16) Uniforms {
    Vec4 cameraPosition; // w = 1
    Vec4 cameraBackward; // camera +Z, from the follow point to the eye; w = 0
    Vec4 cameraRight;    // w = 0
    Vec4 cameraUp;       // w = 0
    float aspect;
    float focalLength;
    float nearPlane;
    float farPlane;
};

// One agent as drawn this frame, in the cone or the sphere instance buffer.
struct alignas(16) AgentInstance {
    Vec4 position; // interpolated x, y, z; w = 1
    Vec4 velocity; // interpolated x, y, z; w = 0
    Vec4 color;    // r, g, b from hslColor; a = 1
    Vec4 params;   // (1, 0, 0, 0) for a cone, (1, 1, 0, 0) for a sphere
};

static_assert(sizeof(MeshVertex) == 32 && offsetof(MeshVertex, normal) == 16);
static_assert(sizeof(StarVertex) == 32 && offsetof(StarVertex, color) == 16);
static_assert(sizeof(Uniforms) == 80);
static_assert(offsetof(Uniforms, cameraBackward) == 16 && offsetof(Uniforms, cameraRight) == 32);
static_assert(offsetof(Uniforms, cameraUp) == 48 && offsetof(Uniforms, aspect) == 64);
static_assert(offsetof(Uniforms, focalLength) == 68 && offsetof(Uniforms, nearPlane) == 72);
static_assert(offsetof(Uniforms, farPlane) == 76);
static_assert(sizeof(AgentInstance) == 64 && offsetof(AgentInstance, velocity) == 16);
static_assert(offsetof(AgentInstance, color) == 32 && offsetof(AgentInstance, params) == 48);

} // namespace orvane
