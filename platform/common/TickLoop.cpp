#include "platform/common/TickLoop.h"

#include "platform/common/ProgramEnd.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

} // namespace

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::ceil(std::chrono::duration<double, std::milli>(left).count()));
}

int runTickLoop(TickClient& client, int connection, StopSignals& signals) {
    // A view that has just started has drawn its first frame: the first tick
    // is one interval away.
    auto next = Clock::now() + seconds(client.tickInterval().value_or(0.0));
    bool ticked = false;
    for (;;) {
        if (!client.handleEvents() || signals.received()) {
            return 0;
        }
        const std::optional<double> interval = client.tickInterval();
        // Sleep until the next tick, news on the connection or a signal.
        client.prepareWait();
        pollfd watched[2] = {{connection, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        const int ready =
            poll(watched, signals.fd() >= 0 ? 2 : 1, interval ? millisecondsUntil(next) : -1);
        client.finishWait(ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
        if (ready < 0 && errno != EINTR) {
            return 1;
        }
        if (!interval || Clock::now() < next) {
            continue;
        }
        client.tick();
        if (!ticked) {
            ticked = true;
            signals.running();
        }
        // A late frame starts the next interval now rather than piling up
        // ticks to catch up with.
        next += seconds(*interval);
        const auto now = Clock::now();
        if (next < now) {
            next = now;
        }
    }
}

} // namespace orvane
