// The loop every window-system runner runs: it sleeps in poll() on the
// connection to the window system and the stop signals, with the time left
// until the next tick as its timeout, and ticks the views at their animation
// interval. A runner says what its connection brought, when its views can
// take a tick and what a tick does; the loop does the waiting and the
// timing, so that no runner spins or keeps a clock of its own.
#pragma once

#include <chrono>
#include <optional>

namespace orvane {

class StopSignals;

class TickClient {
  public:
    virtual ~TickClient() = default;

    // Acts on everything the connection has brought, without waiting for
    // more. False once the run is over (a closed window, input that ends the
    // saver).
    virtual bool handleEvents() = 0;

    // Seconds between ticks while a view can take one; none while no view
    // can draw (a Wayland surface waiting for its frame callback, a failure
    // on show): the loop then waits for the connection alone.
    virtual std::optional<double> tickInterval() const = 0;

    // One animation tick of every view that can take one.
    virtual void tick() = 0;

    // Around the wait: Wayland announces that it will read before it polls,
    // and then reads what came (`readable`) or cancels.
    virtual void prepareWait() {}
    virtual void finishWait(bool readable) { (void)readable; }
};

// Runs `client` until handleEvents() says the run is over or a stop signal
// comes (status 0), or until waiting fails (status 1). `connection` is the
// descriptor the window system's events arrive on. After the first tick,
// which is still part of starting (the driver compiles its shaders at the
// first draw), stop signals wait for the loop (StopSignals::running()).
int runTickLoop(TickClient& client, int connection, StopSignals& signals);

// Milliseconds from now until `deadline`, rounded up so that a wake-up is
// never early; 0 when it has passed: a poll() timeout.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

} // namespace orvane
