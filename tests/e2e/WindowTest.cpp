// The program on a real X server: in its own window, on the root window and in
// a window someone else made, with the ends a screen-saver host relies on.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csignal>
#include <optional>

#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Passed to analyse as the colour the test's windows are filled with, so the screenshot figures
// can be judged against the bare background.
constexpr std::uint32_t kGreen = 0x00ff00; // the test windows' own background

// Lists the direct children of `window` in the order the server reports them, or an empty vector
// when the query fails or reports no array. The array Xlib allocates is copied and freed here, so
// callers own only the copy.
std::vector<Window> childrenOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 &&
        children != nullptr) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

// Width and height of `window`, returned as a pair so it compares directly with pairs such as
// {480, 270}.
std::pair<int, int> sizeOf(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.width, attributes.height};
}

// The program's own top-level window, once it is on screen.
Window findOwnWindow(Display* display) {
    // Only direct children of the root are searched, so the program's window is found only while
    // it is a top-level window.
    for (Window w : childrenOf(display, DefaultRootWindow(display))) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, w, &name) != 0 && name != nullptr) {
            // A window counts only when its WM_NAME is exactly "Orvane" and it is also viewable,
            // so a window that exists but is not yet mapped keeps the caller polling.
            const bool ours = std::string(name) == "Orvane";
            XFree(name);
            if (ours && XGetWindowAttributes(display, w, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                return w;
            }
        }
    }
    // 0 is never a real window id, so callers poll until the result is non-zero.
    return 0;
}

// The process id a window claims in _NET_WM_PID, if any.
std::optional<long> processOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    // Asks for one 32-bit CARDINAL item without deleting the property; any other type, format or
    // count leaves the result empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 1) {
            // Xlib hands format-32 items back as longs, so the item is read as a long even where
            // long is 64 bits.
            pid = *reinterpret_cast<long*>(data);
        }
        XFree(data);
    }
    return pid;
}

// The machine a window's client names in WM_CLIENT_MACHINE ("" for none).
std::string machineOf(Display* display, Window window) {
    XTextProperty property{};
    std::string machine;
    if (XGetWMClientMachine(display, window, &property) != 0 && property.value != nullptr) {
        // Exactly nitems bytes are copied, so the text does not depend on a terminating NUL.
        machine.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return machine;
}

// Waits until `window` shows the swarm; the last screenshot's figures.
Stats waitForSwarm(Display* display, Window window, Milliseconds timeout = 15s) {
    // The figures from the last attempt are returned even when the timeout passes, so callers can
    // print describe() of what was actually on screen.
    Stats last;
    eventually(timeout, [&] {
        last = analyse(grabWindow(display, window), kGreen);
        return showsSwarm(last);
    });
    return last;
}

// Same polling as waitForSwarm, but for the failure text and with a shorter default timeout.
Stats waitForFailureText(Display* display, Window window, Milliseconds timeout = 10s) {
    Stats last;
    eventually(timeout, [&] {
        last = analyse(grabWindow(display, window), kGreen);
        return showsFailureText(last);
    });
    return last;
}

// A frame later the picture has changed: the swarm flies.
void expectMotion(Display* display, Window window) {
    // The first grab is the fixed baseline: each later grab is compared with it, not with the
    // previous one, for up to three seconds.
    const Image before = grabWindow(display, window);
    double changed = 0.0;
    eventually(3s, [&] {
        changed = difference(before, grabWindow(display, window));
        return changed > 0.002;
    });
    // The same 0.002 bound is used for the poll and for this expectation, so a timeout always
    // reports the last difference seen.
    EXPECT_GT(changed, 0.002) << "the picture did not change";
}

// ---------------------------------------------------------------------------

TEST(OwnWindow, ShowsTheMovingSwarmWithItsFrameRate) {
    // Runs the program with -fps in its own window on a private server, then checks the picture,
    // the window's process properties, the counter and the end on SIGTERM.
    Xvfb x;
    TempDir dir;
    Process run(programIn(dir.path(), {"-fps"}, x.name()));
    Window window = 0;
    // `window` is assigned inside the predicate, so it holds the found id once eventually
    // succeeds; if it never appears the program's standard error is printed.
    ASSERT_TRUE(eventually(10s, [&] { return (window = findOwnWindow(x.display())) != 0; }))
        << standardErrorIn(dir.path());

    const Stats stats = waitForSwarm(x.display(), window);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe();
    expectMotion(x.display(), window);

    // A window manager or a task list finds the process behind the window.
    char host[256] = {};
    // Passing one byte less than the buffer keeps the last byte zero, so `host` stays terminated
    // even when the name is cut short.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The property must name the very process the test launched.
    EXPECT_EQ(processOf(x.display(), window), std::optional<long>(run.pid()));
    EXPECT_EQ(machineOf(x.display(), window), host);

    // The counter sits in the bottom-left corner, yellow on black.
    // Not a structured binding: clang before 16 (which clang-tidy parses
    // with) cannot capture one in a lambda.
    const std::pair<int, int> size = sizeOf(x.display(), window);
    const int width = size.first, height = size.second;
    long yellow = 0;
    eventually(5s, [&] {
        // A 200x60 strip starting at x 0 and y height - 60 in the grab's coordinates; at least 20
        // pure yellow (0xffff00) pixels there count as the counter.
        const Image corner = grab(x.display(), 0, height - 60, 200, 60);
        yellow = std::count(corner.pixels.begin(), corner.pixels.end(), 0xffff00u);
        return yellow >= 20;
    });
    EXPECT_GE(yellow, 20) << "no frame-rate counter in the corner of a " << width << "x" << height
                          << " window";

    // SIGTERM must end the process by that signal within two seconds, with nothing written to
    // standard error even though -fps is on.
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM)) << standardErrorIn(dir.path());
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

// The ways of closing the program's own window that the parameterised test tries.
enum class Close { KeyQ, KeyEscape, WindowManager };

// Names for the test instances and for PrintTo; the default branch covers WindowManager.
const char* nameOf(Close c) {
    switch (c) {
    case Close::KeyQ:
        return "KeyQ";
    case Close::KeyEscape:
        return "KeyEscape";
    default:
        return "WindowManagerClose";
    }
}
// GoogleTest finds PrintTo by argument-dependent lookup, so failure messages show the name instead
// of raw bytes.
void PrintTo(Close c, std::ostream* out) {
    *out << nameOf(c);
}

class OwnWindowClose : public testing::TestWithParam<Close> {};

TEST_P(OwnWindowClose, EndsWithStatusZero) {
    Xvfb x;
    TempDir dir;
    Process run(programIn(dir.path(), {}, x.name()));
    Window window = 0;
    ASSERT_TRUE(eventually(10s, [&] { return (window = findOwnWindow(x.display())) != 0; }))
        << standardErrorIn(dir.path());
    // Closing is what is measured, not starting: on a loaded machine the
    // window is mapped well before the first frame.
    waitForSwarm(x.display(), window);

    // The window manager case sends WM_PROTOCOLS with WM_DELETE_WINDOW; with no event mask and no
    // propagation, XSendEvent delivers it to the client that created the window.
    Display* d = x.display();
    XEvent event{};
    if (GetParam() == Close::WindowManager) {
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, window, False, NoEventMask, &event);
    } else {
        // The key cases send a synthetic KeyPress whose keycode comes from this display's keymap
        // for q or Escape; KeyPressMask delivers it to clients that selected key presses on the
        // window.
        event.xkey.type = KeyPress;
        event.xkey.window = window;
        event.xkey.root = x.root();
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(d, GetParam() == Close::KeyQ ? XK_q : XK_Escape);
        XSendEvent(d, window, True, KeyPressMask, &event);
    }
    // XSync flushes the sent event before the wait begins, so the two seconds measure only the
    // program's reaction.
    XSync(d, False);
    // Every way of closing must end with exit status 0, not a signal, and leave standard error
    // empty.
    EXPECT_TRUE(exitedWith(run.waitFor(2s), 0)) << standardErrorIn(dir.path());
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

// The generator names each instance after its parameter, e.g.
// Ways/OwnWindowClose.EndsWithStatusZero/KeyQ.
INSTANTIATE_TEST_SUITE_P(Ways, OwnWindowClose,
                         testing::Values(Close::KeyQ, Close::KeyEscape, Close::WindowManager),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// ---------------------------------------------------------------------------
// A window made by someone else, named as XScreenSaver and xsecurelock name it.

enum class Naming {
    // Option cases pass the id with -window-id or --window-id; Variable cases pass -root or --root
    // and the id in XSCREENSAVER_WINDOW; each form is tried in hex and in decimal.
    OptionHex,
    OptionDecimal,
    VariableHex,
    VariableDecimal,
    OptionOverRootAndVariable
};

// The default branch covers OptionOverRootAndVariable.
const char* nameOf(Naming n) {
    switch (n) {
    case Naming::OptionHex:
        return "OptionHex";
    case Naming::OptionDecimal:
        return "OptionDecimal";
    case Naming::VariableHex:
        return "VariableHex";
    case Naming::VariableDecimal:
        return "VariableDecimal";
    default:
        return "OptionOverRootAndVariable";
    }
}
void PrintTo(Naming n, std::ostream* out) {
    *out << nameOf(n);
}

class ForeignWindow : public testing::TestWithParam<Naming> {};

// Each naming must lead the program into the same host window, draw there, follow a resize and
// exit when the host destroys the window.
TEST_P(ForeignWindow, DrawsIntoItFollowsItsSizeAndEndsWithIt) {
    Xvfb x;
    TempDir dir;
    Display* d = x.display();
    // The window the program must draw into, at 40,40 and 480x270.
    const Window window = x.createWindow(40, 40, 480, 270, kGreen);
    // A second window the program must leave empty; in the last case its id is the one in
    // XSCREENSAVER_WINDOW.
    const Window decoy = x.createWindow(1000, 550, 200, 100, kGreen);

    std::vector<std::string> args;
    Environment environment;
    switch (GetParam()) {
    case Naming::OptionHex:
        args = {"-window-id", hex(window)};
        break;
    case Naming::OptionDecimal:
        args = {"--window-id", std::to_string(window)};
        break;
    case Naming::VariableHex:
        args = {"--root"};
        environment = {{"XSCREENSAVER_WINDOW", hex(window)}};
        break;
    case Naming::VariableDecimal:
        args = {"-root"};
        environment = {{"XSCREENSAVER_WINDOW", std::to_string(window)}};
        break;
    case Naming::OptionOverRootAndVariable:
        // The settings program's preview pane: its window id comes last and wins.
        args = {"--root", "--window-id", hex(window)};
        environment = {{"XSCREENSAVER_WINDOW", hex(decoy)}};
        break;
    }
    Launch launch = programIn(dir.path(), args, x.name());
    // The naming's variables are appended after the entries programIn already put into the launch.
    launch.environment.insert(launch.environment.end(), environment.begin(), environment.end());
    Process run(launch);

    Stats stats = waitForSwarm(d, window);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << standardErrorIn(dir.path());
    expectMotion(d, window);
    // No child in the decoy: in the last case this shows the --window-id that came after --root
    // won over the variable.
    EXPECT_TRUE(childrenOf(d, decoy).empty());
    // The host's window keeps the host's own properties.
    EXPECT_EQ(processOf(d, window), std::nullopt);
    EXPECT_EQ(machineOf(d, window), "");
    // Exactly one child is expected, at the host window's full 480x270; its id is kept for the
    // resize check below.
    const auto inside = childrenOf(d, window);
    ASSERT_EQ(inside.size(), 1u) << "one child window for the GPU view";
    EXPECT_EQ(sizeOf(d, inside[0]), std::make_pair(480, 270));

    // After the host resizes to 720x400 the same child must reach that size within five seconds,
    // and the swarm must still show.
    XResizeWindow(d, window, 720, 400);
    XSync(d, False);
    EXPECT_TRUE(eventually(5s, [&] { return sizeOf(d, inside[0]) == std::make_pair(720, 400); }))
        << "the GPU view did not follow the resize";
    stats = waitForSwarm(d, window);
    EXPECT_TRUE(showsSwarm(stats)) << "after the resize: " << stats.describe();

    // Destroying its window is how the host ends the program: it must exit with status 0 within
    // two seconds and leave standard error empty.
    XDestroyWindow(d, window);
    XSync(d, False);
    EXPECT_TRUE(exitedWith(run.waitFor(2s), 0)) << standardErrorIn(dir.path());
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

// Instance names follow the Naming, as for the close tests.
INSTANTIATE_TEST_SUITE_P(Namings, ForeignWindow,
                         testing::Values(Naming::OptionHex, Naming::OptionDecimal,
                                         Naming::VariableHex, Naming::VariableDecimal,
                                         Naming::OptionOverRootAndVariable),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// ---------------------------------------------------------------------------
// The failure text, on a real window, through resizes and exposes.

enum class Failure { NoGpuDevice, BrokenShader };

const char* nameOf(Failure f) {
    // Any value other than NoGpuDevice is named BrokenShader.
    return f == Failure::NoGpuDevice ? "NoGpuDevice" : "BrokenShader";
}
void PrintTo(Failure f, std::ostream* out) {
    *out << nameOf(f);
}

class FailureDisplay : public testing::TestWithParam<Failure> {};

// Both failures must show the text on the host's window at first, after a resize and after an
// expose, while the program keeps running until SIGTERM.
TEST_P(FailureDisplay, ShowsPinkTextOnBlackThroughResizesAndExposes) {
    Xvfb x;
    TempDir dir;
    Display* d = x.display();
    // The built binary by default; the BrokenShader case replaces it with an installed copy.
    fs::path program = builtProgram();
    Environment environment;
    std::string expected;
    if (GetParam() == Failure::NoGpuDevice) {
        // The EGL loader finds no vendor library: there is no device at all.
        environment = {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json"}};
        expected = "orvane: No Metal device is available. No EGL driver draws on this kind of "
                   "display (EGL_BAD_PARAMETER): install Mesa's EGL and DRI drivers";
    } else {
        // An installed tree of our own whose shader source does not compile.
        program = install(dir.path() / "prefix", dir.path() / "install.log");
        // An empty path means the install failed, and its log explains why.
        ASSERT_FALSE(program.empty()) << readFile(dir.path() / "install.log");
        // The shader file in the installed tree is overwritten after the install, so the installed
        // program loads source that does not compile.
        writeFile(dir.path() / "prefix" / "share" / "orvane" / "Shaders.glsl",
                  "this is not a shader\n");
    }
    const Window window = x.createWindow(40, 40, 480, 270, kGreen);
    Launch launch = programIn(dir.path(), {"-window-id", hex(window)}, x.name());
    // argv[0] is swapped after programIn, so the chosen binary runs with the same arguments and
    // environment.
    launch.argv[0] = program.string();
    launch.environment.insert(launch.environment.end(), environment.begin(), environment.end());
    Process run(launch);

    Stats stats = waitForFailureText(d, window);
    EXPECT_TRUE(showsFailureText(stats)) << stats.describe() << "\n" << standardErrorIn(dir.path());

    // After each disturbance the test waits for the text again rather than trusting the earlier
    // screenshot.
    XResizeWindow(d, window, 720, 400);
    XSync(d, False);
    stats = waitForFailureText(d, window);
    EXPECT_TRUE(showsFailureText(stats)) << "after a resize: " << stats.describe();

    // Clearing the window to its own background asks for a repaint.
    XClearArea(d, window, 0, 0, 0, 0, True);
    XSync(d, False);
    stats = waitForFailureText(d, window);
    EXPECT_TRUE(showsFailureText(stats)) << "after an expose: " << stats.describe();

    // The program is still running after the failure, so SIGTERM must be what ends it; its
    // standard error must contain the expected message.
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM)) << standardErrorIn(dir.path());
    EXPECT_NE(standardErrorIn(dir.path()).find(expected), std::string::npos)
        << standardErrorIn(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureDisplay,
                         testing::Values(Failure::NoGpuDevice, Failure::BrokenShader),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// ---------------------------------------------------------------------------
// A window resized past what the GPU can draw: the failure text and one line,
// then the swarm again once the window fits.

TEST(TargetsTooLarge, WindowShowsWhyOnceAndRecoversWhenItFits) {
    // `fits` says whether the program should draw the swarm (true) or the failure text (false) at
    // that size.
    struct Step {
        int width, height;
        bool fits;
    };
    // Only the part on the screen is looked at: the window's top left.
    const Step steps[] = {
        {20000, 300, false}, {480, 270, true}, {300, 17000, false}, {600, 300, true}};
    Xvfb x;
    TempDir dir;
    Display* d = x.display();
    const Window window = x.createWindow(40, 40, 480, 270, kGreen);
    Process run(programIn(dir.path(), {"-window-id", hex(window)}, x.name()));
    Stats stats = waitForSwarm(d, window);
    ASSERT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << standardErrorIn(dir.path());

    // Counts the oversized steps so far: each must add exactly one line to standard error and each
    // fitting step none, so after the four steps the counts are 1, 1, 2, 2.
    int failures = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        XResizeWindow(d, window, static_cast<unsigned>(step.width),
                      static_cast<unsigned>(step.height));
        XSync(d, False);
        failures += step.fits ? 0 : 1;
        const auto shows = [&] {
            // A fixed 300x200 grab at the window's own 40,40 origin stays on the 1280x720 screen
            // even when the window is 20000 wide or 17000 tall.
            stats = analyse(grab(d, 40, 40, 300, 200), kGreen);
            return step.fits ? showsSwarm(stats) : showsFailureText(stats);
        };
        EXPECT_TRUE(eventually(10s, shows)) << stats.describe() << "\n"
                                            << standardErrorIn(dir.path());
        const std::string said = standardErrorIn(dir.path());
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), failures) << said;
        if (!step.fits) {
            // Each failure line names the size it could not allocate, e.g. "orvane: Cannot create
            // the 20000x300 render targets: ".
            EXPECT_NE(said.find("orvane: Cannot create the " + std::to_string(step.width) + "x" +
                                std::to_string(step.height) + " render targets: "),
                      std::string::npos)
                << said;
        }
    }
    // The program recovered after the last step and is still running, so SIGTERM must end it by
    // that signal.
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM)) << standardErrorIn(dir.path());
}

// ---------------------------------------------------------------------------
// Starts that cannot go on: one line that says why, and the status.

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    // Only cases marked withDisplay get a private server; the others run with an empty display
    // name.
    bool withDisplay;
    // The exit status expected: 1 for a start that cannot go on, 2 for an unknown option in the
    // cases below.
    int status;
    const char* says;
};

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, PrintOneLineAndTheStatus) {
    const Refusal& c = GetParam();
    std::optional<Xvfb> x;
    if (c.withDisplay) {
        x.emplace();
    }
    TempDir dir;
    // runCommand gives the exit status of a run that must end within ten seconds.
    EXPECT_EQ(runCommand(programIn(dir.path(), c.args, x ? x->name() : ""), 10s), c.status);
    const std::string text = standardErrorIn(dir.path());
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    // The text must both contain `says` and be one failure line.
    EXPECT_TRUE(isOneFailureLine(text));
}

// MissingWindow is the only case with a server, so its id is looked up on a real display;
// NoServerOnTheNamedDisplay names :65000 without starting anything there.
INSTANTIATE_TEST_SUITE_P(
    Starts, Refusals,
    testing::Values(
        Refusal{"NoDisplay", {}, false, 1, "--headless"},
        Refusal{"NoDisplayForRoot", {"-root"}, false, 1, "set DISPLAY"},
        // A display that was named says which and why, never "set DISPLAY".
        Refusal{"NoServerOnTheNamedDisplay",
                {"-root", "-display", ":65000"},
                false,
                1,
                "cannot open display \":65000\": no X server runs on that display"},
        Refusal{"NotADisplayName",
                {"-display", "nonsense"},
                false,
                1,
                "cannot open display \"nonsense\": that is not a display name"},
        Refusal{"MissingWindow", {"-window-id", "0x1fffff0"}, true, 1, "no window 0x1fffff0"},
        Refusal{"UnknownOption", {"--sparkle"}, false, 2, "unknown option '--sparkle'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
