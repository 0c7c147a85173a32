// The two meshes every agent is drawn with, in their own model space: y is the
// cone's axis (the tip points to +y) and both meshes are centred on the
// origin. Each is a non-indexed triangle list of MeshVertex records whose
// triangles wind so that (Q - P) x (R - P) points into the solid. They are
// built once at start-up into temporary byte arrays that the GPU buffers copy.
#pragma once

#include "render/Records.h"

#include <cstddef>
#include <vector>

namespace orvane {

inline constexpr std::size_t kConeVertexCount = 42;
inline constexpr std::size_t kSphereVertexCount = 480;

// Appends the vertex's 32 bytes, padding included, to the end of bytes. The
// padding floats are written as zero whatever the vertex holds there.
void addMeshVertex(const MeshVertex& vertex, std::vector<std::byte>& bytes);

// Seven segments, radius 0.32, height 1.15, from y = -0.575 to the tip at
// y = +0.575: a smooth side and a flat base. 42 vertices, 1,344 bytes.
std::vector<std::byte> buildConeMesh();

// Ten slices by eight stacks, radius 0.26, poles on the y axis. 480 vertices,
// 15,360 bytes; the 20 triangles that collapse at the poles are kept.
std::vector<std::byte> buildSphereMesh();

} // namespace orvane
