// orvane: the screen saver's program. See `orvane --help`.
#include "base/Report.h"
#include "platform/common/ProcessEnvironment.h"
#include "platform/common/ProgramEnd.h"
#include "program/CommandLine.h"
#include "program/ProcessTuning.h"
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
#include <new>
#include <optional>
#include <string>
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
        orvane::limitSoftwareRenderingThreads(options.samples);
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
    environment.checkShader = orvane::makeShaderCheck(orvane::ownProgramFile(), trialLimits);
    return platform.run(options, std::move(environment), signals);
}

} // namespace

int main(int argc, char** argv) {
    // Before the signal handlers, which would not survive a new start.
    orvane::startWithHugePages(argv);
    // Then: a host may stop us at any moment from now on, start-up
    // included, and other signals it sends must not end us (a server that
    // goes away must also reach Xlib's I/O error handler as a failed write,
    // not as SIGPIPE). Every way of ending is in platform/common/ProgramEnd.h.
    orvane::catchStopSignals();
    reopenClosedStandardDescriptors();
    orvane::keepFreedFrameMemory();
    orvane::skipDriverShaderCache();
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
