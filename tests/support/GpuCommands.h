// Lets GoogleTest print the GPU layer's recorded commands by name and
// arguments when two command lists differ.
#pragma once

#include "render/gpu/Gpu.h"

#include <ostream>

namespace orvane::gpu {

inline void PrintTo(const Command& command, std::ostream* out) {
    *out << describe(command);
}

} // namespace orvane::gpu
