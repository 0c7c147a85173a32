// Why a display cannot be opened, as the line after "cannot open display" says
// it: from $DISPLAY and the name asked for, against a private Xvfb and a
// display nobody listens on.
#include "platform/x11/DisplayRefusal.h"

#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace orvane::testing {
namespace {

// A display number with no server behind it: neither its socket file nor its
// abstract socket exists. Private servers pick the lowest free numbers, so
// the search starts far above them.
std::string silentDisplayName() {
    std::ifstream unixSockets("/proc/net/unix");
    const std::string listening((std::istreambuf_iterator<char>(unixSockets)),
                                std::istreambuf_iterator<char>());
    for (int number = 64000; number < 65000; ++number) {
        const std::string digits = std::to_string(number);
        const std::string socket = "/tmp/.X11-unix/X" + digits;
        if (!std::filesystem::exists(socket) &&
            listening.find("@" + socket + "\n") == std::string::npos) {
            return std::string(":").append(digits);
        }
    }
    ADD_FAILURE() << "no free display number between 64000 and 65000";
    return ":64000";
}

// Sets an environment variable (or removes it, for no value) for the life of
// the object.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        set(value);
    }
    ~ScopedVariable() { set(before_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> before_;
};

// Until the object goes, the process can open no more descriptors: the soft
// limit drops to the lowest free one, so every number below it is taken.
class DescriptorsUsedUp {
  public:
    DescriptorsUsedUp() {
        getrlimit(RLIMIT_NOFILE, &before_);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit none = before_;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~DescriptorsUsedUp() { setrlimit(RLIMIT_NOFILE, &before_); }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

  private:
    rlimit before_{};
};

// A display name, as $DISPLAY or -display gives it.
enum class Name {
    Unset,    // unset ($DISPLAY), or not given (-display)
    Empty,    // ""
    Nonsense, // not a display name at all
    Silent,   // a display nobody listens on
    Server,   // the private Xvfb, ":N"
    NoScreen, // the private Xvfb's screen 7, which it lacks: ":N.7"
};

struct RefusalCase {
    const char* name;
    Name display; // $DISPLAY
    Name asked;   // -display
    const char* serverSaid;
    bool descriptorsUsedUp;
    const char* reason; // the reason, or how it starts when it ends in "..."
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class DisplayRefusal : public ::testing::TestWithParam<RefusalCase> {
  protected:
    std::optional<std::string> text(Name name) {
        switch (name) {
        case Name::Unset:
            return std::nullopt;
        case Name::Empty:
            return "";
        case Name::Nonsense:
            return "nonsense";
        case Name::Silent:
            return silentDisplayName();
        case Name::Server:
        case Name::NoScreen:
            if (!x_) {
                x_.emplace();
            }
            return x_->name() + (name == Name::NoScreen ? ".7" : "");
        }
        return std::nullopt;
    }

  private:
    std::optional<Xvfb> x_;
};

TEST_P(DisplayRefusal, SaysWhy) {
    const RefusalCase& c = GetParam();
    const ScopedVariable display("DISPLAY", text(c.display));
    const std::optional<std::string> asked = text(c.asked);

    std::string reason;
    {
        std::optional<DescriptorsUsedUp> usedUp;
        if (c.descriptorsUsedUp) {
            usedUp.emplace();
        }
        reason = whyDisplayCannotOpen(asked ? asked->c_str() : nullptr, c.serverSaid);
    }
    const std::string expected = c.reason;
    if (expected.ends_with("...")) {
        EXPECT_TRUE(reason.starts_with(expected.substr(0, expected.size() - 3))) << reason;
    } else {
        EXPECT_EQ(reason, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayRefusal,
    ::testing::Values(
        RefusalCase{"NoDisplayAnywhere", Name::Unset, Name::Unset, "", false,
                    "set DISPLAY, or use --headless to render images without one"},
        RefusalCase{"EmptyDisplay", Name::Empty, Name::Unset, "", false,
                    "set DISPLAY, or use --headless to render images without one"},
        RefusalCase{"NotADisplayName", Name::Unset, Name::Nonsense, "", false,
                    "that is not a display name (it reads \"[host]:number[.screen]\", as \":0\")"},
        RefusalCase{"NobodyListensOnTheNamedDisplay", Name::Server, Name::Silent, "", false,
                    "no X server runs on that display (..."},
        RefusalCase{"NobodyListensOnDisplay", Name::Silent, Name::Unset, "", false,
                    "no X server runs on that display (..."},
        RefusalCase{"NoSuchScreen", Name::Unset, Name::NoScreen, "", false,
                    "the display has no such screen"},
        // The server's own words win, without the line break libxcb leaves.
        RefusalCase{"ServerRefused", Name::Server, Name::Unset,
                    "Maximum number of clients reached\n", false,
                    "Maximum number of clients reached"},
        RefusalCase{"OutOfDescriptors", Name::Unset, Name::Server, "", true,
                    "out of file descriptors (Too many open files): raise the limit (ulimit -n) or "
                    "close some files"},
        // Xlib failed, but the display answers now.
        RefusalCase{"OpensWhenTriedAgain", Name::Unset, Name::Server, "", false,
                    "the connection failed, then worked when tried again: start orvane again"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::testing
