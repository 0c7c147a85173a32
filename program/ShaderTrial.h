// The child's half of trying a shader source (ShaderProbe.h): the program,
// started with kShaderTrialOption, reads the source from standard input,
// makes a surfaceless GPU device of its own, limits its CPU time and address
// space, builds the library and both pipelines as the saver's view would and
// draws a small frame with them, where the driver compiles what it draws with.
#pragma once

#include <string>
#include <vector>

namespace orvane {

// `arguments` are those after the option: samples, CPU seconds, MiB. Returns
// the exit status (0 once the build has run, whatever it said); a crash or a
// limit ends the process instead.
int runShaderTrial(const std::vector<std::string>& arguments);

} // namespace orvane
