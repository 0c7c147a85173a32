#include "render/gpu/CompilerCode.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace orvane::gpu::detail {

void releaseCompilerCode() {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return;
    }
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, permissions) != 3) {
            continue;
        }
        // Only executable, never-written file pages: a private mapping that
        // was written (relocated data) holds copies that must not be dropped.
        if (std::strcmp(permissions, "r-xp") != 0 || std::strstr(line, "/libLLVM") == nullptr) {
            continue;
        }
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
    std::fclose(maps);
}

} // namespace orvane::gpu::detail
