#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

ChildEnd inChild(const std::function<void()>& body, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    ChildEnd end;
    int errors[2];
    if (pipe(errors) != 0) {
        return end;
    }
    // What the test process has not written yet would be written twice, by
    // the child too.
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        close(errors[1]);
        body();
        _exit(99);
    }
    close(errors[1]);
    // Standard error reaches its end when the child does.
    const auto until = start + limit;
    char buffer[256];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd readable{errors[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(errors[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        end.said.append(buffer, static_cast<std::size_t>(n));
    }
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    end.took = Clock::now() - start;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    return end;
}

void checkInChild(const std::function<void()>& body) {
    const ChildEnd end = inChild([&] {
        // An exception must not reach the test runner in the child, which
        // would go on with the next tests there.
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "an unknown exception";
        }
        // The child's failures were printed to its standard output, which
        // _exit would not flush.
        std::fflush(stdout);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(end.status, 0) << "the checks in the child failed (above); its standard error:\n"
                             << end.said;
}

} // namespace orvane::test
