// orvane: the screen saver's program. See `orvane --help`.
#include "base/Report.h"
#include "platform/common/ProcessEnvironment.h"
#include "platform/common/ProgramEnd.h"
#include "program/CommandLine.h"
#include "program/ResourceLocator.h"
#include "program/SampleCountCheck.h"
#include "program/ShaderProbe.h"
#include "program/ShaderTrial.h"
#include "program/ShaderTrust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <new>
#include <optional>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace {

// A host may start us with standard descriptors closed; the X connection or a
// GPU driver's file could then land on 0 to 2 and be written to by accident.
void reopenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

// Mesa's llvmpipe (the CPU driver used where there is no GPU) allocates its
// per-frame binning memory in 64 KiB blocks, about ten megabytes of them a
// frame at 1920x1080, and frees them when the frame is done. With glibc's
// default trim threshold that memory goes back to the system after every
// frame and is faulted in again on the next one; keeping up to 64 MiB of free
// heap instead removes those faults. The user's own setting
// (GLIBC_TUNABLES=glibc.malloc.trim_threshold=...) wins.
void keepFreedFrameMemory() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.trim_threshold") != nullptr) {
        return;
    }
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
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

// Where there is no GPU, Mesa's llvmpipe keeps the render targets in plain
// heap memory: at 1920x1080 with four samples, 66 MB that each frame clears,
// draws and resolves in tiles of 64 pixels, each of which reaches into
// hundreds of 4 KiB pages. On 2 MiB pages the four-sample saver took about a
// tenth less CPU a frame. The kernel gives them only to memory that asks
// (transparent huge pages in "madvise" mode, the usual default), and glibc's
// allocator asks for its large blocks only when told so as the program
// starts, so the program starts itself again, once, with
// GLIBC_TUNABLES=glibc.malloc.hugetlb=1 added. Same process, same arguments;
// the user's own setting of it wins, and nothing changes where the kernel
// gives huge pages to all memory anyway, or to none.
void startWithHugePages(char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator stands in for glibc's, which the tunable
    // is for.
    return;
#endif
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr) {
        return;
    }
    // glibc drops the tunable from the environment of a program run with
    // raised privileges (setuid, file capabilities), which would then start
    // again for ever.
    if (!hugePagesOnRequest() || getauxval(AT_SECURE) != 0) {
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
    const std::string setting = tunables != nullptr && *tunables != '\0'
                                    ? std::string(tunables) + ":glibc.malloc.hugetlb=1"
                                    : std::string("glibc.malloc.hugetlb=1");
    if (setenv("GLIBC_TUNABLES", setting.c_str(), 1) != 0) {
        return;
    }
    orvane::startAgain(self, argv);
    // Could not: go on as we are, without trying again in a child.
}

// Mesa keeps compiled shaders in a cache on disk, written by a thread of its
// own at the lowest priority (nice 19). When a process ends, the last of its
// threads to go frees all its memory, and on a busy machine that thread is
// the one that waits seconds for the CPU: with two busy processes per core, a
// stopped saver took 1 to 3.4 s to be gone, against 30 to 60 ms without the
// cache. The cache saves about 0.4 s of CPU once per start (compiling our
// programs on llvmpipe), so a saver that must end within half a second on
// demand goes without it. The user's own setting wins.
void skipDriverShaderCache() {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", /*overwrite=*/0);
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

// Help and version go to standard output; a write that fails (a full disk,
// /dev/full) is a failure like any other.
int printToStandardOutput(const std::string& text) {
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        orvane::reportFailure(std::string("cannot write to standard output: ") +
                              (errno != 0 ? std::strerror(errno) : "write error"));
        return 1;
    }
    return 0;
}

// What an exception says, for the one line.
std::string describe(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return std::string("unexpected failure: ") + e.what();
    } catch (...) {
        return "unexpected failure";
    }
}

// An exception that cannot reach main (thrown on another thread, or through
// a function that may not throw) ends the program here, still with its one
// line and status 1, instead of abort()'s core dump.
[[noreturn]] void onTerminate() {
    const std::exception_ptr exception = std::current_exception();
    orvane::endForFailure(exception ? describe(exception) : "unexpected failure");
}

int run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The program started by itself to try an edited shader source.
    if (!args.empty() && args[0] == orvane::kShaderTrialOption) {
        return orvane::runShaderTrial({args.begin() + 1, args.end()});
    }
    const orvane::ParseResult parsed =
        orvane::parseOptions(args, orvane::ProcessEnvironment::ofThisProcess());
    if (!parsed.options) {
        orvane::reportFailure(parsed.error);
        return 2;
    }
    const orvane::Options& options = *parsed.options;
    if (options.help) {
        return printToStandardOutput(orvane::usageText());
    }
    if (options.version) {
        return printToStandardOutput(std::string("orvane ") + ORVANE_VERSION + "\n");
    }

    const orvane::Platform& platform = *parsed.platform;
    if (platform.description->onScreen) {
        limitSoftwareRenderingThreads(options.samples);
    }
    // The check for -samples 2 makes a GPU device of its own, which takes a
    // moment; a stop meanwhile ends the process at once, as during the rest
    // of starting.
    orvane::StopSignals signals;
    const std::optional<std::string> refusal = orvane::sampleCountRefusal(options.samples);
    if (refusal) {
        orvane::reportFailure(*refusal);
        return 2;
    }
    orvane::SaverEnvironment environment;
    environment.resourceDir = orvane::findResourceDir();
    environment.sampleCount = options.samples;
    orvane::ShaderTrialLimits trialLimits;
    trialLimits.sampleCount = options.samples;
    environment.checkShader = orvane::makeShaderCheck("/proc/self/exe", trialLimits);
    return platform.run(options, std::move(environment), signals);
}

} // namespace

int main(int argc, char** argv) {
    // Before the signal handlers, which would not survive a new start.
    startWithHugePages(argv);
    // Then: a host may stop us at any moment from now on, start-up
    // included, and other signals it sends must not end us (a server that
    // goes away must also reach Xlib's I/O error handler as a failed write,
    // not as SIGPIPE). Every way of ending is in platform/common/ProgramEnd.h.
    orvane::catchStopSignals();
    reopenClosedStandardDescriptors();
    keepFreedFrameMemory();
    skipDriverShaderCache();
    std::set_terminate(onTerminate);
    // No exception leaves main: running out of memory (a large --size under
    // a memory limit) is a failure with its line and status 1, after the
    // destructors on the way have cleaned up (a half-written image included).
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (...) {
        orvane::endForFailure(describe(std::current_exception()));
    }
    orvane::endProgram(status);
}
