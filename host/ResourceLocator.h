// Where the shader source lives: beside the program, in its build tree or in
// its installed tree, found from the program's own location. Never from the
// working directory or the environment, so nothing around the saver can swap
// in another source.
#pragma once

#include <filesystem>

namespace orvane {

// The folder holding Shaders.glsl for this program. When no candidate holds
// it, the installed location, so that the error names where it should be.
std::filesystem::path findResourceDir();

// The same search from a given program path (for tests).
std::filesystem::path findResourceDirFor(const std::filesystem::path& program);

} // namespace orvane
