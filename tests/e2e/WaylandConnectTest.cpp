// Reaching the compositor: every way it cannot be reached ends with one
// "orvane:" line that names the cause, its quoted values escaped, status 1,
// within a bounded time; libwayland's own messages never reach standard
// error on their own. And a socket named by an absolute path needs no
// XDG_RUNTIME_DIR.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "WaylandSupport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A Unix socket at `path` that plays a compositor badly: bound but not
// listening (nobody there), listening but never answering, or answering the
// first request with a protocol error whose text holds control characters.
class FakeCompositor {
  public:
    // NotListening binds the socket but never calls listen, so a client's connect is refused.
    // Silent listens but never accepts, so a connect lands in the backlog and its requests go
    // unread. ProtocolError listens and answers on a thread of its own.
    enum class Behaviour { NotListening, Silent, ProtocolError };

    // Binding creates the socket file at `path`, so the cases put it where XDG_RUNTIME_DIR and
    // WAYLAND_DISPLAY lead. The zeroed address and the copy of at most sizeof sun_path - 1 bytes
    // keep the path terminated. A failed socket or bind throws, so the test fails while it
    // prepares and not inside the program.
    FakeCompositor(const fs::path& path, Behaviour behaviour) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot make the socket " + path.string());
        }
        if (behaviour != Behaviour::NotListening) {
            // With a backlog of 4, a Silent fake's client connects without anyone ever accepting
            // it.
            listen(fd_, 4);
        }
        if (behaviour == Behaviour::ProtocolError) {
            // The thread captures `this`, so the object must stay where it is while the thread
            // runs; the cases emplace it straight into the test's std::optional.
            answer_ = std::thread([this] { answerWithAnError(); });
        }
    }
    ~FakeCompositor() {
        // Shutting the listening socket down first makes an accept4 still waiting on it return, so
        // the join can end. The close comes last so the thread never uses a closed descriptor.
        shutdown(fd_, SHUT_RDWR);
        if (answer_.joinable()) {
            answer_.join();
        }
        close(fd_);
    }

  private:
    // wl_display.error(object 1, code 1, message) once the client has
    // spoken, then the connection stays open until the client leaves.
    void answerWithAnError() {
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        char request[256];
        // The error goes out only after the client has written something, so it answers a request.
        // A client that closes without writing gets nothing.
        if (read(client, request, sizeof request) > 0) {
            const std::string text = "bad \x1b[31mrequest\a";
            // The length counts the terminating zero and is rounded up to whole 32-bit words. The
            // text here is 17 bytes, so the length is 18 and the padded size is 20, which is 5
            // words.
            const std::uint32_t length = static_cast<std::uint32_t>(text.size() + 1);
            const std::uint32_t padded = (length + 3) & ~3u;
            // The five leading words are the sender object 1, the header filled in below, the
            // error's object argument 1, the code 1, and the string's length. The resize adds the
            // zeroed words the string is copied into.
            std::vector<std::uint32_t> event = {1, 0, 1, 1, length};
            event.resize(event.size() + padded / 4, 0);
            std::memcpy(&event[5], text.c_str(), length);
            // The header holds the message size in bytes in its upper 16 bits and opcode 0 in its
            // lower bits. With 10 words that size is 40, giving 40 << 16.
            event[1] = static_cast<std::uint32_t>(event.size() * 4) << 16; // size, opcode 0
            (void)write(client, event.data(), event.size() * 4);
            // Reading until the client closes keeps the connection open, so the program sees the
            // error and not a hangup.
            while (read(client, request, sizeof request) > 0) {
            }
        }
        close(client);
    }

    int fd_ = -1;
    std::thread answer_;
};

// One failure case. `name` becomes the test's name. `prepare` builds what the case needs and may
// emplace the fake. Every string in `says` must appear in the line and none in `doesNotSay`;
// `args` follows the program path.
struct ConnectCase {
    const char* name;
    // Makes what the case needs under `dir` and gives the environment.
    std::function<Environment(const fs::path& dir, std::optional<FakeCompositor>& fake)> prepare;
    std::vector<std::string> says; // each in the line
    std::vector<std::string> args = {"--wayland"};
    std::vector<std::string> doesNotSay = {};
};

void PrintTo(const ConnectCase& c, std::ostream* out) {
    *out << c.name;
}

const ConnectCase kCases[] = {
    {"RuntimeDirUnset",
     [](const fs::path&, auto&) {
         return Environment{{"XDG_RUNTIME_DIR", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-1"}};
     },
     {"\"wayland-1\"", "XDG_RUNTIME_DIR", "not set"}},
    {"RuntimeDirRelative",
     [](const fs::path&, auto&) {
         return Environment{{"XDG_RUNTIME_DIR", "run/user/1000"}, {"WAYLAND_DISPLAY", "wayland-1"}};
     },
     {"XDG_RUNTIME_DIR \"run/user/1000\" is not an absolute path"}},
    {"NameLongerThanASocketPathWithControlCharacters",
     [](const fs::path& dir, auto&) {
         // Joined with the runtime folder, the name is longer than a socket path can be. The
         // expected text shows its control characters escaped as \x1b and \x07.
         return Environment{{"XDG_RUNTIME_DIR", dir.string()},
                            {"WAYLAND_DISPLAY", std::string(120, 'w') + "\x1b[31m\a"}};
     },
     {std::string(120, 'w') + "\\x1b[31m\\x07\"", "bytes long, more than the 107"}},
    {"NoSuchSocket",
     [](const fs::path& dir, auto&) {
         return Environment{{"XDG_RUNTIME_DIR", dir.string()}, {"WAYLAND_DISPLAY", "wayland-9"}};
     },
     {"\"wayland-9\"", "no such socket", "set WAYLAND_DISPLAY", "--x11"}},
    // A wallpaper in an X session: the way out cannot be --x11, which
    // refuses --background.
    {"BackgroundWithOnlyAnXDisplay",
     [](const fs::path& dir, auto&) {
         // With no WAYLAND_DISPLAY the program looks for the name wayland-0. A DISPLAY is set, yet
         // the line must not suggest --x11.
         return Environment{{"XDG_RUNTIME_DIR", dir.string()},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"DISPLAY", ":0"}};
     },
     {"\"wayland-0\": there is no such socket",
      "; --background is for Wayland alone (on X11, orvane without --background draws in a "
      "window of its own)\n"},
     {"--background"},
     {"--x11"}},
    {"NobodyListens",
     [](const fs::path& dir, auto& fake) {
         fake.emplace(dir / "wayland-9", FakeCompositor::Behaviour::NotListening);
         return Environment{{"XDG_RUNTIME_DIR", dir.string()}, {"WAYLAND_DISPLAY", "wayland-9"}};
     },
     {"nobody listens"}},
    {"CompositorNeverAnswers",
     [](const fs::path& dir, auto& fake) {
         fake.emplace(dir / "wayland-9", FakeCompositor::Behaviour::Silent);
         return Environment{{"XDG_RUNTIME_DIR", dir.string()}, {"WAYLAND_DISPLAY", "wayland-9"}};
     },
     {"\"wayland-9\"", "did not answer within 5 seconds"}},
    {"ProtocolErrorWithControlCharacters",
     [](const fs::path& dir, auto& fake) {
         fake.emplace(dir / "wayland-9", FakeCompositor::Behaviour::ProtocolError);
         return Environment{{"XDG_RUNTIME_DIR", dir.string()}, {"WAYLAND_DISPLAY", "wayland-9"}};
     },
     {"protocol error", "wl_display@1: error 1: bad \\x1b[31mrequest\\x07"}},
    {"InheritedConnectionNotOpen",
     [](const fs::path&, auto&) {
         // The case expects EBADF's text, so descriptor 77 must not be open in the program.
         return Environment{{"XDG_RUNTIME_DIR", std::nullopt}, {"WAYLAND_SOCKET", "77"}};
     },
     {"WAYLAND_SOCKET \"77\"", "Bad file descriptor"}},
    {"InheritedConnectionNotANumber",
     [](const fs::path&, auto&) {
         return Environment{{"XDG_RUNTIME_DIR", std::nullopt}, {"WAYLAND_SOCKET", "abc"}};
     },
     {"WAYLAND_SOCKET \"abc\"", "it is not a descriptor number"}},
};

class WaylandConnect : public testing::TestWithParam<ConnectCase> {};

// The test asserts one line that starts with the prefix, has no raw control bytes, and carries
// every expected phrase; the program must end with status 1 in under 8 seconds.
TEST_P(WaylandConnect, FailsWithOneEscapedLineNamingTheCause) {
    const ConnectCase& c = GetParam();
    TempDir dir;
    std::optional<FakeCompositor> fake;
    Launch launch;
    launch.argv = {builtProgram().string()};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    // DISPLAY and XSCREENSAVER_WINDOW are removed first, and the case's own entries are appended
    // after them.
    launch.environment = {{"DISPLAY", std::nullopt}, {"XSCREENSAVER_WINDOW", std::nullopt}};
    // `prepare` runs before the program starts so the fake's socket already exists. `fake` is
    // declared before the run, so it stays alive until the test ends.
    const Environment prepared = c.prepare(dir.path(), fake);
    launch.environment.insert(launch.environment.end(), prepared.begin(), prepared.end());
    launch.stderrFile = dir.path() / "stderr.txt";

    const auto start = Clock::now();
    // The 20-second cap only stops a program that hangs. The 8-second check below still leaves
    // room for the 5-second wait of CompositorNeverAnswers.
    const int status = runCommand(launch, 20s);
    const auto took = Clock::now() - start;
    const std::string text = readFile(launch.stderrFile);
    EXPECT_EQ(status, 1) << text;
    EXPECT_LT(took, 8s);
    // An rfind at position 0 only matches a prefix: it returns 0 when the text starts with
    // "orvane: ".
    EXPECT_EQ(text.rfind("orvane: ", 0), 0u) << text;
    // This must be asserted first, since text.size() - 1 on an empty string would wrap around.
    ASSERT_FALSE(text.empty());
    // The first newline is the last byte, so there is exactly one line and it ends with a newline.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "more than one line: " << text;
    // Every byte before that final newline must be at least 0x20, so a tab counts as a control
    // character too.
    EXPECT_TRUE(std::none_of(text.begin(), text.end() - 1,
                             [](char b) { return static_cast<unsigned char>(b) < 0x20; }))
        << "a raw control character: " << text;
    for (const std::string& words : c.says) {
        EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\" in " << text;
    }
    for (const std::string& words : c.doesNotSay) {
        EXPECT_EQ(text.find(words), std::string::npos) << "\"" << words << "\" in " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaylandConnect, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// WAYLAND_DISPLAY is set to the socket's absolute path and XDG_RUNTIME_DIR is removed. These
// entries come after the compositor's own in waylandSaver.
TEST(WaylandConnect, AnAbsoluteSocketPathNeedsNoRuntimeDir) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(
        sway, {"-root"}, errors,
        {{"WAYLAND_DISPLAY", sway.socketPath().string()}, {"XDG_RUNTIME_DIR", std::nullopt}}));
    const Stats stats = waitForSwarm(sway);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << readFile(errors);
    EXPECT_EQ(readFile(errors), "");
}

} // namespace
} // namespace e2e
