#include "program/ProcessTuning.h"

#include "platform/common/ProgramEnd.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>

namespace orvane {

namespace {

bool isSet(const char* name) {
    return std::getenv(name) != nullptr;
}

// Whether GLIBC_TUNABLES names `tunable`.
bool tunableSet(const char* tunable) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, tunable) != nullptr;
}

// Whether the kernel gives transparent huge pages to memory that asks for
// them, and only to it. The file is closed again before the program starts
// anew: started with descriptors 0 to 2 closed, it would be standard input.
bool hugePagesOnRequest() {
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(file, modes);
    return modes.find("[madvise]") != std::string::npos;
}

// Whether a new start would leave the program as it was started, rather
// than run something else or escape what watches it.
bool aNewStartKeepsTheRun() {
    // glibc drops the tunable from the environment of a program run with
    // raised privileges (setuid, file capabilities), which would then start
    // again for ever.
    if (getauxval(AT_SECURE) != 0) {
        return false;
    }
    // Started by naming the dynamic loader (`ld.so orvane`, as some
    // debugging and packaging tools do), the kernel ran the loader itself,
    // which has no loader of its own; our file would be the loader.
    if (getauxval(AT_BASE) == 0) {
        return false;
    }
    // valgrind runs the program on its own CPU and does not follow it into
    // a new start, which would then check nothing. It preloads its own
    // libraries into the program.
    if (const char* preload = std::getenv("LD_PRELOAD");
        preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) {
        return false;
    }
    return true;
}

// Runs the program file `path` with `argv` in this process in place of the
// current one. A stop that comes meanwhile is held for the new start's
// handlers (it would otherwise end us with its default action, SIGQUIT's
// with a core dump), and the host's other signals are ignored, as the new
// start will ignore them. Returns only when it cannot be done.
void startAgain(const char* path, char* const argv[]) {
    ignoreHostSignals();
    const sigset_t stops = stopSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    execv(path, argv);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

// Where there is no GPU, Mesa's llvmpipe keeps the render targets in plain
// heap memory: at 1920x1080 with four samples, 66 MB that each frame clears,
// draws and resolves in tiles of 64 pixels, each of which reaches into
// hundreds of 4 KiB pages. On 2 MiB pages the four-sample saver took 4 to 15
// per cent less CPU a frame, for about 2 MB more memory and 5 to 10 ms more
// to start. The kernel gives them only to memory that asks (transparent huge
// pages in "madvise" mode, the usual default), and glibc's allocator asks
// for its large blocks only when told so as the program starts, so the
// program starts itself again, once, with glibc.malloc.hugetlb=1 added. Same
// process, same arguments; the user's own setting of it wins, and nothing
// changes where the kernel gives huge pages to all memory anyway, or to
// none.
void startWithHugePages(char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator stands in for glibc's, which the tunable
    // is for.
    return;
#endif
    if (tunableSet("glibc.malloc.hugetlb") || !hugePagesOnRequest() || !aNewStartKeepsTheRun()) {
        return;
    }
    // The program's own file by its name, so that the process keeps its
    // name; one replaced since we started is left alone.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof self - 1) {
        return;
    }
    self[length] = '\0';
    if (std::strstr(self, " (deleted)") != nullptr) {
        return;
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> before =
        tunables != nullptr ? std::optional<std::string>(tunables) : std::nullopt;
    const std::string setting = before && !before->empty() ? *before + ":glibc.malloc.hugetlb=1"
                                                           : std::string("glibc.malloc.hugetlb=1");
    if (setenv("GLIBC_TUNABLES", setting.c_str(), 1) != 0) {
        return;
    }
    startAgain(self, argv);
    // Could not (an environment near its size limit, say): go on as we are,
    // with the environment as it was, so that the programs we start (the
    // trial of an edited shader) start as we did.
    if (before) {
        setenv("GLIBC_TUNABLES", before->c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
}

// Mesa's llvmpipe (the CPU driver used where there is no GPU) allocates its
// per-frame binning memory in 64 KiB blocks, about ten megabytes of them a
// frame at 1920x1080, and frees them when the frame is done. With glibc's
// default trim threshold that memory goes back to the system after every
// frame and is faulted in again on the next one; keeping up to 64 MiB of free
// heap instead removes those faults. The user's own setting, in either of
// glibc's spellings, wins.
void keepFreedFrameMemory() {
    if (tunableSet("glibc.malloc.trim_threshold") || isSet("MALLOC_TRIM_THRESHOLD_")) {
        return;
    }
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

// Mesa keeps compiled shaders in a cache on disk, written by a thread of its
// own at the lowest priority (nice 19). When a process ends, the last of its
// threads to go frees all its memory, and on a busy machine that thread is
// the one that waits seconds for the CPU: with two busy processes per core, a
// stopped saver took 1 to 3.4 s to be gone, against 30 to 60 ms without the
// cache. The cache saves about 0.4 s of CPU once per start (compiling our
// programs on llvmpipe), so a saver that must end within half a second on
// demand goes without it. The user's own setting, in either of Mesa's
// spellings, wins.
void skipDriverShaderCache() {
    if (isSet("MESA_SHADER_CACHE_DISABLE") || isSet("MESA_GLSL_CACHE_DISABLE")) {
        return;
    }
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

// On screen, Mesa's llvmpipe by default starts a rendering thread per core.
// Much of its frame is clearing and resolving the multisample targets, which
// is bound by memory speed, so beyond three threads each one adds CPU time
// (and heat) for little speed: at 1920x1080 two threads give 24 frames a
// second on 1.3 cores, three 27 to 29 on 1.6, four 29 on 1.9. With one
// sample a pixel the frame is a quarter of that work, and two threads still
// give 30 frames a second on about a tenth less CPU than three (one thread
// saves no more). A screen saver should be light, so three it is, or two
// with one sample, unless the user chose otherwise. Drivers for real GPUs do
// not read this variable.
void limitSoftwareRenderingThreads(unsigned samples) {
    setenv("LP_NUM_THREADS", samples == 1 ? "2" : "3", /*overwrite=*/0);
}

} // namespace orvane
