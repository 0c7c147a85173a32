// The check the program hands its saver views (SaverEnvironment::checkShader):
// the shader source this build ships is compiled at once; any other (a user
// edited the installed file) only once a trial in a child process
// (ShaderProbe.h) came through. A verdict is kept for the process's life, per
// source, so however many views the process makes, each source is tried once.
#pragma once

#include "program/ShaderProbe.h"
#include "render/Renderer.h"

#include <filesystem>

namespace orvane {

// `program` is what runs the trial: the running program itself
// ("/proc/self/exe"), or in tests the built one.
ShaderCheck makeShaderCheck(std::filesystem::path program, ShaderTrialLimits limits);

} // namespace orvane
