// The loop every window-system runner runs, with a fake client and a pipe
// for its connection: ticks never come before their time, a late frame
// starts the next interval rather than a burst of catching up, no tick comes
// while no view can draw, and a stop ends the loop between two ticks.
#include "tests/support/ChildProcess.h"

#include "platform/common/ProgramEnd.h"
#include "platform/common/TickLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pipe standing for the window system's connection.
struct Connection {
    Connection() { EXPECT_EQ(pipe(fds), 0); }
    ~Connection() {
        close(fds[0]);
        close(fds[1]);
    }
    void send() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    int fds[2] = {-1, -1};
};

class FakeClient : public TickClient {
  public:
    std::optional<double> interval;
    int ticksWanted = 0;
    // Ticks that take this long (a slow frame), by their index from 0.
    std::vector<Clock::duration> tickCost;
    std::vector<Clock::time_point> starts, ends;
    std::function<bool()> onEvents = [this] {
        return static_cast<int>(starts.size()) < ticksWanted;
    };
    int waits = 0, readableWaits = 0;

    bool handleEvents() override { return onEvents(); }
    std::optional<double> tickInterval() const override { return interval; }
    void tick() override {
        const std::size_t index = starts.size();
        starts.push_back(Clock::now());
        if (index < tickCost.size()) {
            std::this_thread::sleep_for(tickCost[index]);
        }
        ends.push_back(Clock::now());
    }
    void prepareWait() override { ++waits; }
    void finishWait(bool readable) override { readableWaits += readable ? 1 : 0; }
};

// The loop's first tick tells StopSignals that the saver runs, which no
// later case in this process may inherit: the case runs in a child.
TEST(TickLoop, TicksNeverComeEarlyAndALateFrameStartsTheNextIntervalWithoutABurst) {
    test::checkInChild([] {
        Connection connection;
        StopSignals signals;
        FakeClient client;
        constexpr auto kInterval = 20ms;
        client.interval = std::chrono::duration<double>(kInterval).count();
        client.ticksWanted = 12;
        // Ticks 3 and 4 take three intervals each.
        client.tickCost = {0ms, 0ms, 0ms, 3 * kInterval, 3 * kInterval};
        const auto start = Clock::now();
        EXPECT_EQ(runTickLoop(client, connection.fds[0], signals), 0);
        ASSERT_EQ(client.starts.size(), 12u);

        // The earliest each tick may come, from what the test saw (which is
        // never later than what the loop saw): an interval after the previous
        // one's time, or at once after a tick that ended later than that.
        // However loaded the machine, no tick is before it; a loop that caught
        // up on the ticks a slow frame missed would be.
        auto earliest = start + kInterval;
        for (std::size_t k = 0; k < client.starts.size(); ++k) {
            EXPECT_GE(client.starts[k], earliest) << "tick " << k << " came early";
            earliest = std::max(earliest + kInterval, client.ends[k]);
        }
    });
}

TEST(TickLoop, NoTickWhileNoViewCanDrawAndTheConnectionWakesTheLoop) {
    Connection connection;
    StopSignals signals;
    FakeClient client;
    int calls = 0;
    client.onEvents = [&] {
        char byte = 0;
        if (calls > 0) {
            EXPECT_EQ(read(connection.fds[0], &byte, 1), 1);
        }
        // Without news on the connection, the loop would wait for ever.
        if (++calls < 4) {
            connection.send();
            return true;
        }
        return false;
    };
    EXPECT_EQ(runTickLoop(client, connection.fds[0], signals), 0);
    EXPECT_EQ(client.starts.size(), 0u);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(client.waits, 3);
    EXPECT_EQ(client.readableWaits, 3);
}

TEST(TickLoop, AStopEndsTheLoopBeforeTheNextTick) {
    const test::ChildEnd end = test::inChild([] {
        catchStopSignals();
        Connection connection;
        StopSignals signals;
        FakeClient client;
        client.interval = 0.001;
        client.ticksWanted = 1000;
        client.onEvents = [&] {
            if (client.starts.size() == 3) {
                raise(SIGTERM);
            }
            return true;
        };
        const int status = runTickLoop(client, connection.fds[0], signals);
        _exit(status == 0 ? static_cast<int>(client.starts.size()) : 100);
    });
    EXPECT_EQ(end.status, 3);
}

} // namespace
} // namespace orvane
