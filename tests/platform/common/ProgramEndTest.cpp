// How the program ends: a stop while starting ends it at once, a stop while
// running wakes the loop and a deadline ends it, other signals a host sends
// are ignored, and a lost connection after a stop is part of ending. Each
// case runs in a child process, since each ends one.
#include "tests/support/ChildProcess.h"

#include "platform/common/ProgramEnd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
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

class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, WhileStartingEndsAtOnceRemovingThePartialFileAndSayingTheNote) {
    const auto partial = partialFile();
    const ChildEnd end = inChild([&] {
        catchStopSignals();
        StopSignals signals;
        removeOnForcedEnd(partial.c_str());
        setStopNote(kNote);
        raise(GetParam());
        std::fputs("still here\n", stderr);
    });
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.said, kNote);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_P(StopSignal, WhileRunningWakesTheLoopAndTheDeadlineEndsARunThatDoesNotEnd) {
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
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.said, std::string("woken\n") + kNote);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_GE(end.took, 200ms) << "the deadline came early";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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

TEST(OtherSignals, AHangUpIgnoredOnEntryStaysIgnoredButTermIsAlwaysCaught) {
    const ChildEnd hangUp = inChild([] {
        signal(SIGHUP, SIG_IGN);
        catchStopSignals();
        raise(SIGHUP);
        _exit(7);
    });
    EXPECT_EQ(hangUp.status, 7) << "nohup's SIGHUP reached the program";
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
    EXPECT_EQ(term.status, 0);
}

// How the stop reached the process before the connection went.
enum class Stop { None, Delivered, Pending };

struct LossCase {
    const char* name;
    Stop stop;
    int status;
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
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.said, c.said);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostConnection,
                         testing::Values(LossCase{"NoStop", Stop::None, 1,
                                                  "orvane: lost the connection to the X server\n"},
                                         LossCase{"AfterAStop", Stop::Delivered, 0, ""},
                                         LossCase{"AfterAStopNotYetDelivered", Stop::Pending, 0,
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
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.said, "");
}

} // namespace
} // namespace orvane
