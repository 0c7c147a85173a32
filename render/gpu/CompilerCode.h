// Mesa's software rasteriser (llvmpipe) carries LLVM, a compiler whose
// machine code is tens of megabytes, to turn shaders into CPU code. Loading
// and starting it faults in most of that code, and the pages stay resident
// for the life of the process although LLVM runs only while shaders compile:
// at start-up and at the first frame of each new kind of pass. This gives
// those pages back to the system between compiles.
#pragma once

namespace orvane::gpu::detail {

// Drops the resident pages of the LLVM library's machine code (its read-only
// executable mappings, which are never written, so the kernel reads them back
// from the file if LLVM runs again). Nothing else changes, and without LLVM
// in the process it does nothing. Reads /proc/self/maps: call it rarely.
void releaseCompilerCode();

} // namespace orvane::gpu::detail
