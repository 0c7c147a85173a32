// A small Wayland server for the client side's unit tests: it offers the
// outputs and the seat the test adds, changes them when the test says, and
// counts what the client asks for. It runs in a thread of its own, so that
// the client can make its usual blocking round trips; every action of the
// test is carried out on that thread before the call returns.
//
// The point is the order of events, which a real compositor does not let a
// test choose: an output that is announced but whose first `done` is held
// back, and that goes before it is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane::test {

class ScriptedCompositor {
  public:
    ScriptedCompositor();
    ~ScriptedCompositor();
    ScriptedCompositor(const ScriptedCompositor&) = delete;
    ScriptedCompositor& operator=(const ScriptedCompositor&) = delete;

    // The client's end of the one connection, for wl_display_connect_to_fd
    // (which takes it over). Call once.
    int takeClientSocket();

    // A wl_output global (version 3); its index counts from 0 in the order
    // of adding. With `describe` false, a client that binds it gets its
    // properties but not the `done` that completes them, until
    // describeOutputs().
    int addOutput(bool describe = true);
    void describeOutputs();
    // The global goes (wl_global_remove); the client is told global_remove.
    void removeOutput(int index);

    // A wl_seat global (version 5) with these capabilities; changes them.
    void addSeat(std::uint32_t capabilities);
    void setSeatCapabilities(std::uint32_t capabilities);

    // What the client has asked for so far: release requests of outputs,
    // of the seat's pointer and keyboard, and of the seat itself.
    struct Releases {
        int outputs = 0, pointers = 0, keyboards = 0, seats = 0;
    };
    Releases releases();

  private:
    struct Server;
    // Runs `action` on the server's thread and waits for it.
    void onServer(const std::function<void(Server&)>& action);

    std::unique_ptr<Server> server_;
};

} // namespace orvane::test
