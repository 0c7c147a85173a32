// orvane: the screen saver's program. See `orvane --help`.
#include "host/HeadlessRunner.h"
#include "host/Options.h"
#include "host/ResourceLocator.h"
#include "host/X11Runner.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

} // namespace

int main(int argc, char** argv) {
    reopenClosedStandardDescriptors();

    const std::vector<std::string> args(argv + 1, argv + argc);
    const orvane::ParseResult parsed = orvane::parseOptions(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (!parsed.options) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return 2;
    }
    const orvane::Options& options = *parsed.options;
    if (options.help) {
        std::fputs(orvane::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("orvane %s\n", ORVANE_VERSION);
        return 0;
    }

    orvane::SaverEnvironment environment;
    environment.resourceDir = orvane::findResourceDir();
    if (options.mode == orvane::Options::Mode::Headless) {
        return orvane::runHeadless(options, std::move(environment));
    }
    return orvane::runX11(options, std::move(environment));
}
