// Where the shader source lives: beside the program, in its build tree or in
// its installed tree, found from the program's own location. Never from the
// working directory or the environment, so nothing around the saver can swap
// in another source.
#pragma once

#include <filesystem>

namespace orvane {

// The folder holding Shaders.glsl for this program: beside it (the build
// tree), else <prefix>/share/orvane of the prefix it is installed in
// (<prefix>/bin, <prefix>/libexec/xscreensaver, ...), whether the file is
// there or not, so that an error names where it should be; beside it when
// the program is in no installed layout.
std::filesystem::path findResourceDir();

// The program's own file, to run it again (the trial of an edited shader):
// /proc/self/exe, which stays this very file even when a newer one has been
// installed since; but where the dynamic loader was started by name with the
// program as its argument (`ld.so orvane`, as some debugging and packaging
// tools do), the kernel ran the loader, and /proc/self/exe is the loader:
// then the file that holds the program's code, by its path.
std::filesystem::path ownProgramFile();

// The same search from a given program path (for tests).
std::filesystem::path findResourceDirFor(const std::filesystem::path& program);

} // namespace orvane
