// Trying a shader source in a child process before the saver compiles it.
//
// The driver's shader compiler is not safe against every source: a few
// hundred bytes can make it take gigabytes or minutes, overflow its stack or
// divide in a way that kills the process; and the machine code is generated
// only when a pipeline first draws, which for a source that builds in a
// moment can take minutes more. So a source that is not the one we ship is
// first compiled and drawn with by the program itself, started again with
// kShaderTrialOption (ShaderTrial.h), under a CPU-time limit and an
// address-space limit and a wall-clock timeout that this side enforces. When
// the child ends normally, whatever the compiler said, the source may be
// compiled here: the saver then gives the compiler's own words. When it does
// not, the reason is the failure.
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// The argument that makes the program a trial of a shader source (not in
// --help): `orvane --internal-shader-probe SAMPLES CPU_SECONDS MEMORY_MIB`,
// the source on standard input.
inline constexpr const char* kShaderTrialOption = "--internal-shader-probe";

// What the trial may spend on compiling and its first frame, beyond what
// making its GPU device took. The whole trial of the shipped source takes
// about 0.4 s of CPU time, 0.5 s in all and 85 MB on llvmpipe; a hand-edited
// source that needs tens of times as much is not a shader for a screen saver.
// The wall-clock time allows for a loaded machine.
struct ShaderTrialLimits {
    unsigned cpuSeconds = 10;
    unsigned memoryMiB = 1024;
    unsigned wallSeconds = 30;
    unsigned sampleCount = 4; // as the view will draw
};

// Exit statuses of the trial besides 0 (the build ran to its end).
inline constexpr int kTrialOutOfMemory = 70;
inline constexpr int kTrialNoDevice = 71;
inline constexpr int kTrialBadArguments = 72;

// Runs `program` as a trial of `source` and waits for it (at most
// limits.wallSeconds; then it is killed). Nothing when it ended normally;
// else why, in words that follow "Cannot load Metal shaders: ". Leaves no
// process and no descriptor behind.
Result<void> probeShaderSource(const std::filesystem::path& program, std::string_view source,
                               const ShaderTrialLimits& limits);

} // namespace orvane
