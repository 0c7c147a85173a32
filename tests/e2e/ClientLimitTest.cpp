// A server that has no room for more clients: the saver either runs (its
// one connection fits; the start-up watch that would need a second goes
// without) or says so in its one line, never with the server's refusal
// printed on its own.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>

namespace e2e {
namespace {

struct LimitCase {
    const char* name;
    int freeSlots;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(ClientLimit, OneConnectionOrOneLine) {
    const LimitCase& c = GetParam();
    Xvfb x({"-screen", "0", "1280x720x24", "-maxclients", "64"});
    TempDir dir;
    const Window window = [&] {
        XSetWindowAttributes set{};
        set.background_pixel = 0x00ff00;
        set.override_redirect = True;
        Display* d = x.display();
        const Window w =
            XCreateWindow(d, DefaultRootWindow(d), 0, 0, 320, 180, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWOverrideRedirect, &set);
        XMapWindow(d, w);
        XSync(d, False);
        return w;
    }();
    // Every slot taken, then `freeSlots` given back.
    std::vector<Display*> held;
    for (int i = 0; i < 100; ++i) {
        Display* d = XOpenDisplay(x.name().c_str());
        if (d == nullptr) {
            break;
        }
        held.push_back(d);
    }
    ASSERT_GE(held.size(), static_cast<std::size_t>(c.freeSlots));
    for (int i = 0; i < c.freeSlots; ++i) {
        XCloseDisplay(held.back());
        held.pop_back();
    }
    XSync(x.display(), False);

    Process run(programIn(dir.path(), {"-window-id", hex(window)}, x.name()));
    if (c.freeSlots == 0) {
        EXPECT_TRUE(exitedWith(run.waitFor(10s), 1));
        EXPECT_EQ(standardErrorIn(dir.path()), "orvane: cannot open display \"" + x.name() +
                                                   "\": Maximum number of clients reached\n");
    } else {
        Stats stats;
        EXPECT_TRUE(eventually(15s, [&] {
            stats = analyse(grabWindow(x.display(), window), 0x00ff00);
            return showsSwarm(stats);
        })) << stats.describe();
        run.signal(SIGTERM);
        EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM));
        EXPECT_EQ(standardErrorIn(dir.path()), "");
    }
    for (Display* d : held) {
        XCloseDisplay(d);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientLimit,
                         testing::Values(LimitCase{"RoomForOne", 1}, LimitCase{"NoRoom", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
