// How the program ends: a stop while starting ends it at once, a stop while
// running wakes the loop and a deadline ends it, by the stop's own signal in
// both cases; other signals a host sends are ignored, and a lost connection
// after a stop is part of ending. Each case runs in a child process, since
// each ends one.
#include "tests/support/ChildProcess.h"

#include "platform/common/ProgramEnd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::ChildEnd;
using test::inChild;
using namespace std::chrono_literals;

constexpr const char* kNote = "orvane: stopped, as noted\n";

std::filesystem::path partialFile() {
    const auto path =
        std::filesystem::temp_directory_path() / ("orvane-partial-" + std::to_string(getpid()));
    std::ofstream(path) << "half an image";
    return path;
}

// A folder of the test's for the core a wrong end would dump, removed with
// whatever is in it.
struct CoreFolder {
    CoreFolder() { std::filesystem::create_directories(path); }
    ~CoreFolder() { std::filesystem::remove_all(path); }
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("orvane-core-" + std::to_string(getpid()));
};

// Lets the child dump core as far as the hard limit allows, in `folder`: a
// stop that dumped core would show it in the wait status.
void allowCoreDumps(const std::filesystem::path& folder) {
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CORE, &limit);
    if (chdir(folder.c_str()) != 0) {
        _exit(98);
    }
}

// Whether a core could have been dumped at all, as allowCoreDumps makes it.
bool coreDumpsPossible() {
    rlimit limit{};
    return getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_max > 0;
}

// How a child ended, in words, for a failed expectation.
std::string howItEnded(const ChildEnd& end) {
    return end.signal != 0
               ? std::string("by ") + sigabbrev_np(end.signal) + (end.coreDumped ? " (core)" : "")
               : "with status " + std::to_string(end.status);
}

class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, WhileStartingEndsAtOnceBySignalRemovingThePartialFileAndSayingTheNote) {
    const auto partial = partialFile();
    const CoreFolder cores;
    const ChildEnd end = inChild([&] {
        allowCoreDumps(cores.path);
        catchStopSignals();
        StopSignals signals;
        removeOnForcedEnd(partial.c_str());
        setStopNote(kNote);
        raise(GetParam());
        std::fputs("still here\n", stderr);
    });
    EXPECT_EQ(end.signal, GetParam()) << howItEnded(end);
    EXPECT_FALSE(end.coreDumped) << (coreDumpsPossible() ? "" : "(no core was possible)");
    EXPECT_EQ(end.said, kNote);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_P(StopSignal, WhileRunningWakesTheLoopAndTheDeadlineEndsARunThatDoesNotEndBySignal) {
    const auto partial = partialFile();
    const ChildEnd end = inChild([&] {
        catchStopSignals();
        StopSignals signals;
        signals.running();
        removeOnForcedEnd(partial.c_str());
        setStopNote(kNote);
        raise(GetParam());
        pollfd woken{signals.fd(), POLLIN, 0};
        if (poll(&woken, 1, 0) == 1 && signals.received() && stopRequested()) {
            std::fputs("woken\n", stderr);
        }
        // A loop stuck somewhere: only the deadline ends it.
        for (;;) {
            pause();
        }
    });
    EXPECT_EQ(end.signal, GetParam()) << howItEnded(end);
    EXPECT_FALSE(end.coreDumped);
    EXPECT_EQ(end.said, std::string("woken\n") + kNote);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_GE(end.took, 200ms) << "the deadline came early";
}

// A loop that ends as it should, after the stop: main's end is the stop's.
TEST_P(StopSignal, AtTheEndOfMainEndsBySignalAfterFlushingStandardOutput) {
    const ChildEnd end = inChild([&] {
        catchStopSignals();
        StopSignals signals;
        signals.running();
        raise(GetParam());
        if (!signals.received()) {
            _exit(97);
        }
        // Buffered, as standard error is not: only a flush at the end shows it.
        std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
        std::fputs("cleaned up\n", stderr);
        endProgram(0);
    });
    EXPECT_EQ(end.signal, GetParam()) << howItEnded(end);
    EXPECT_EQ(end.said, "cleaned up\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A forced end while an image is being renamed into place says the line
// that tells what is there: the earlier note while the temporary file is
// still to be renamed (and it removes it), the one for the new image once
// the file is gone, or no longer named.
struct RenameCase {
    const char* name;
    bool temporaryLeft; // the rename has not happened
    bool stillNamed;    // removeOnForcedEnd still names it
    const char* said;
};

void PrintTo(const RenameCase& c, std::ostream* out) {
    *out << c.name;
}

class ForcedEndDuringARename : public testing::TestWithParam<RenameCase> {};

TEST_P(ForcedEndDuringARename, SaysWhatIsInPlace) {
    const RenameCase& c = GetParam();
    const auto temporary = partialFile();
    if (!c.temporaryLeft) {
        std::filesystem::remove(temporary);
    }
    const ChildEnd end = inChild([&] {
        catchStopSignals();
        StopSignals signals;
        removeOnForcedEnd(c.stillNamed ? temporary.c_str() : nullptr);
        setStopNote("orvane: the earlier image\n");
        setStopNoteOnceRenamed("orvane: the new image\n");
        raise(SIGTERM);
    });
    EXPECT_EQ(end.signal, SIGTERM) << howItEnded(end);
    EXPECT_EQ(end.said, c.said);
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForcedEndDuringARename,
    testing::Values(RenameCase{"BeforeTheRename", true, true, "orvane: the earlier image\n"},
                    RenameCase{"AfterTheRename", false, true, "orvane: the new image\n"},
                    RenameCase{"NoLongerNamed", false, false, "orvane: the new image\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OtherSignals, AHostsUsr1Usr2AlrmAndAClosedPipeDoNotEndTheProgram) {
    const ChildEnd end = inChild([] {
        catchStopSignals();
        for (const int number : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
            raise(number);
        }
        _exit(7);
    });
    EXPECT_EQ(end.status, 7);
}

TEST(OtherSignals, AStopSignalIgnoredOnEntryStaysIgnoredButTermIsAlwaysCaught) {
    // nohup's SIGHUP, a background job's SIGINT and SIGQUIT, and SIGXCPU.
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGXCPU}) {
        const ChildEnd ignored = inChild([number] {
            signal(number, SIG_IGN);
            catchStopSignals();
            raise(number);
            _exit(7);
        });
        EXPECT_EQ(ignored.status, 7)
            << sigabbrev_np(number) << " reached the program, " << howItEnded(ignored);
    }
    const ChildEnd term = inChild([] {
        signal(SIGTERM, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        catchStopSignals();
        raise(SIGTERM);
        _exit(7);
    });
    EXPECT_EQ(term.signal, SIGTERM) << howItEnded(term);
}

// How the stop reached the process before the connection went.
enum class Stop { None, Delivered, Pending };

struct LossCase {
    const char* name;
    Stop stop;
    int status; // the exit status, or -1 for an end by the stop's signal
    const char* said;
};

void PrintTo(const LossCase& c, std::ostream* out) {
    *out << c.name;
}

class LostConnection : public testing::TestWithParam<LossCase> {};

TEST_P(LostConnection, IsAFailureUnlessAStopCameFirst) {
    const LossCase& c = GetParam();
    const ChildEnd end = inChild([&] {
        catchStopSignals();
        StopSignals signals;
        signals.running();
        if (c.stop == Stop::Delivered) {
            raise(SIGTERM);
        } else if (c.stop == Stop::Pending) {
            // Sent, but this thread has not taken it yet: as seen from the
            // thread that watches the connection.
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGTERM);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            kill(getpid(), SIGTERM);
        }
        endForLostConnection("lost the connection to the X server");
    });
    EXPECT_EQ(end.status, c.status) << howItEnded(end);
    EXPECT_EQ(end.signal, c.status < 0 ? SIGTERM : 0);
    EXPECT_EQ(end.said, c.said);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostConnection,
                         testing::Values(LossCase{"NoStop", Stop::None, 1,
                                                  "orvane: lost the connection to the X server\n"},
                                         LossCase{"AfterAStop", Stop::Delivered, -1, ""},
                                         LossCase{"AfterAStopNotYetDelivered", Stop::Pending, -1,
                                                  ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection that dies while standard error is caught around a library's
// call (Xlib's connecting): the line still reaches the real standard error.
TEST(LostConnection, WhileStandardErrorIsCaughtTheLineReachesTheRealOne) {
    const ChildEnd end = inChild([] {
        catchStopSignals();
        const int saved = dup(STDERR_FILENO);
        const int caught = open("/dev/null", O_WRONLY);
        setEndingLineDescriptor(saved);
        dup2(caught, STDERR_FILENO);
        endForLostConnection("lost the connection to the X server");
    });
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.said, "orvane: lost the connection to the X server\n");
}

TEST(UnexpectedFailure, SaysItsLineWithStatusOneUnlessAStopCameFirst) {
    const ChildEnd failing = inChild([] {
        catchStopSignals();
        endForFailure("out of memory");
    });
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.said, "orvane: out of memory\n");
    const ChildEnd stopped = inChild([] {
        catchStopSignals();
        StopSignals signals;
        signals.running();
        raise(SIGINT);
        endForFailure("out of memory");
    });
    EXPECT_EQ(stopped.signal, SIGINT) << howItEnded(stopped);
    EXPECT_EQ(stopped.said, "");
}

} // namespace
} // namespace orvane
