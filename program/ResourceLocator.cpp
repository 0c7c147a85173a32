#include "program/ResourceLocator.h"

#include "render/Renderer.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <sys/auxv.h>
#include <system_error>

namespace orvane {

namespace {

// The installed tree the program lies in, from the folder it is in:
// <prefix>/bin, /sbin or /games, or <prefix>/libexec/<something> (where
// XScreenSaver keeps its hacks: <prefix>/libexec/xscreensaver) or
// <prefix>/lib/<something>. Nothing for any other folder (a build tree).
std::optional<std::filesystem::path> installPrefix(const std::filesystem::path& dir) {
    const std::string name = dir.filename().string();
    if (name == "bin" || name == "sbin" || name == "games" || name == "libexec") {
        return dir.parent_path();
    }
    const std::string parent = dir.parent_path().filename().string();
    if (parent == "libexec" || parent == "lib") {
        return dir.parent_path().parent_path();
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path findResourceDirFor(const std::filesystem::path& program) {
    const std::filesystem::path dir = program.parent_path();
    std::error_code ignored;
    // Build tree: copied beside the program.
    if (std::filesystem::exists(dir / kShaderFileName, ignored)) {
        return dir;
    }
    // Installed: only in the program's own prefix. /usr/local/bin/orvane
    // must never load /usr/share/orvane's source, whichever exists.
    const auto prefix = installPrefix(dir);
    return prefix ? *prefix / "share" / "orvane" : dir;
}

std::filesystem::path ownProgramFile() {
    const std::filesystem::path kernelsOwn("/proc/self/exe");
    // A program started by the kernel has a loader of its own; the loader
    // started by name has none.
    if (getauxval(AT_BASE) != 0) {
        return kernelsOwn;
    }
    const auto here = reinterpret_cast<std::uintptr_t>(&ownProgramFile);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0, end = 0;
        const auto slash = line.find('/');
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && here >= start &&
            here < end && slash != std::string::npos) {
            return line.substr(slash);
        }
    }
    return kernelsOwn;
}

std::filesystem::path findResourceDir() {
    std::error_code error;
    const std::filesystem::path program = ownProgramFile();
    const std::filesystem::path self =
        program == "/proc/self/exe" ? std::filesystem::read_symlink(program, error) : program;
    if (error) {
        return std::filesystem::path("/usr/share/orvane");
    }
    return findResourceDirFor(self);
}

} // namespace orvane
