// The buffer slots of the draws: where the draw pass binds each buffer, and
// the storage block binding the shaders read it from. Each slot's number is
// written only here; the shader source names the slots by their macros, which
// the renderer defines in front of the source (ShaderDefines.h).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orvane {

struct BufferSlot {
    std::string_view macro; // what the shader source calls it
    unsigned index;         // the binding, on the vertex stage
};

// The star draw: star vertices by vertex number, and the uniforms.
inline constexpr BufferSlot kStarVertexSlot{"ORVANE_SLOT_STAR_VERTICES", 0};
inline constexpr BufferSlot kStarUniformSlot{"ORVANE_SLOT_STAR_UNIFORMS", 1};
// The cone and sphere draws: mesh vertices by vertex number, agent instances
// by instance number, and the uniforms.
inline constexpr BufferSlot kMeshVertexSlot{"ORVANE_SLOT_MESH_VERTICES", 0};
inline constexpr BufferSlot kInstanceSlot{"ORVANE_SLOT_AGENT_INSTANCES", 1};
inline constexpr BufferSlot kSwarmUniformSlot{"ORVANE_SLOT_SWARM_UNIFORMS", 2};

inline constexpr std::array kBufferSlots{kStarVertexSlot, kStarUniformSlot, kMeshVertexSlot,
                                         kInstanceSlot, kSwarmUniformSlot};

// One "#define MACRO index" line per slot.
std::string bufferSlotDefines();

} // namespace orvane
