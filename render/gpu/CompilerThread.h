// Private to the GPU layer: running the driver's shader compiler and linker
// where their depth cannot end the process.
#pragma once

#include "base/Result.h"
#include "render/gpu/GlContext.h"

#include <cstddef>
#include <type_traits>

namespace orvane::gpu::detail {

// Mesa's GLSL compiler walks expression trees recursively, about half a
// kilobyte of stack a level: a valid source whose expression nests 20,000
// deep needs 10 MB and overflows the 8 MiB of the main thread (SIGSEGV
// inside the driver). So compiling and linking run on a thread with a stack
// of this size, only reserved (the pages that are never touched cost
// nothing). A source deeper still crashes the compiler on any stack: the
// program tries a source it did not ship in a process of its own first.
inline constexpr std::size_t kCompilerStackBytes = std::size_t{64} << 20;

// Runs work() with `ctx` current on a thread of its own with that stack (or
// a quarter of it where address space is short), and returns when it is
// done, with `ctx` current here again. Where no such thread can be had, the
// work is not done at all, and the failure says why: on a smaller stack the
// compiler could crash, and short of memory Mesa's compiler crashes anyway.
Result<void> runOnCompilerThread(const GlContext& ctx, void (*work)(void*), void* argument);

template <class Work> Result<void> runOnCompilerThread(const GlContext& ctx, Work&& work) {
    return runOnCompilerThread(
        ctx, [](void* w) { (*static_cast<std::remove_reference_t<Work>*>(w))(); },
        static_cast<void*>(&work));
}

} // namespace orvane::gpu::detail
