// The client's view of outputs and of the seat, against a scripted server
// that sends events in orders a real compositor makes only by chance: an
// output that goes before its first `done`, at start-up and later.
#include "ScriptedCompositor.h"

#include "platform/wayland/WaylandDisplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvane {
namespace {

using test::ScriptedCompositor;

// A WaylandDisplay on the scripted server, with what it has announced.
struct Client {
    explicit Client(ScriptedCompositor& server)
        : display(wl_display_connect_to_fd(server.takeClientSocket())) {
        display.onOutputAdded = [this](const WaylandOutput& o) { added.push_back(o.name); };
        display.onOutputRemoved = [this](const WaylandOutput& o) {
            removed.push_back(o.name);
            // Its holders are told while it is still there to let go of.
            removedWhileBound = removedWhileBound && o.output != nullptr &&
                                wl_proxy_get_version(reinterpret_cast<wl_proxy*>(o.output)) == 3;
        };
    }
    RoundTrip bindGlobals() {
        return display.bindGlobals(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    // Reads what the server has sent; the second round trip makes sure the
    // client's answers to it (a release) have reached the server too.
    void roundtrip() {
        ASSERT_GE(wl_display_roundtrip(display.display()), 0);
        ASSERT_GE(wl_display_roundtrip(display.display()), 0);
    }
    std::vector<std::uint32_t> listed() const {
        std::vector<std::uint32_t> names;
        for (const auto& o : display.outputs()) {
            names.push_back(o->name);
        }
        return names;
    }

    WaylandDisplay display;
    std::vector<std::uint32_t> added, removed;
    bool removedWhileBound = true;
};

TEST(WaylandDisplayOutputs, AnOutputGoneBeforeItsFirstDoneAtStartUpIsNeverListedOrAnnounced) {
    ScriptedCompositor server;
    server.addOutput();
    const int late = server.addOutput(/*describe=*/false);
    Client client(server);
    ASSERT_EQ(client.bindGlobals(), RoundTrip::Answered);

    // Only the described output exists for the rest of the program.
    ASSERT_EQ(client.added.size(), 1u);
    EXPECT_EQ(client.listed(), client.added);

    server.removeOutput(late);
    client.roundtrip();
    EXPECT_EQ(client.listed(), client.added);
    EXPECT_TRUE(client.removed.empty());
    EXPECT_EQ(server.releases().outputs, 1) << "the gone output was not released";

    // The server's late `done` for it, if it still came, changes nothing.
    server.describeOutputs();
    client.roundtrip();
    EXPECT_EQ(client.added.size(), 1u);
}

TEST(WaylandDisplayOutputs, AnOutputIsAnnouncedAtItsFirstDoneAndGoesWithItsGlobal) {
    ScriptedCompositor server;
    Client client(server);
    ASSERT_EQ(client.bindGlobals(), RoundTrip::Answered);
    EXPECT_TRUE(client.listed().empty());

    // Plugged in while running, described only later.
    const int plugged = server.addOutput(/*describe=*/false);
    client.roundtrip();
    EXPECT_TRUE(client.added.empty());
    EXPECT_TRUE(client.listed().empty());
    server.describeOutputs();
    client.roundtrip();
    ASSERT_EQ(client.added.size(), 1u);
    EXPECT_EQ(client.listed(), client.added);

    server.removeOutput(plugged);
    client.roundtrip();
    EXPECT_EQ(client.removed, client.added);
    EXPECT_TRUE(client.removedWhileBound);
    EXPECT_TRUE(client.listed().empty());
    EXPECT_EQ(server.releases().outputs, 1);
}

TEST(WaylandDisplayOutputs, AnOutputAnnouncedAndRemovedWhileRunningBeforeItsDoneIsNeverHeardOf) {
    ScriptedCompositor server;
    server.addOutput();
    Client client(server);
    ASSERT_EQ(client.bindGlobals(), RoundTrip::Answered);
    const int flicker = server.addOutput(/*describe=*/false);
    client.roundtrip();
    server.removeOutput(flicker);
    client.roundtrip();
    EXPECT_EQ(client.added.size(), 1u);
    EXPECT_TRUE(client.removed.empty());
    EXPECT_EQ(client.listed(), client.added);
}

TEST(WaylandDisplaySeat, ReleasesThePointerAndKeyboardWhenTheSeatLosesThem) {
    ScriptedCompositor server;
    server.addSeat(WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
    Client client(server);
    ASSERT_EQ(client.bindGlobals(), RoundTrip::Answered);
    server.setSeatCapabilities(WL_SEAT_CAPABILITY_KEYBOARD);
    client.roundtrip();
    EXPECT_EQ(server.releases().pointers, 1);
    EXPECT_EQ(server.releases().keyboards, 0);
    server.setSeatCapabilities(0);
    client.roundtrip();
    EXPECT_EQ(server.releases().keyboards, 1);
    // Back again, and gone again: one more of each.
    server.setSeatCapabilities(WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
    client.roundtrip();
    server.setSeatCapabilities(0);
    client.roundtrip();
    EXPECT_EQ(server.releases().pointers, 2);
    EXPECT_EQ(server.releases().keyboards, 2);
}

} // namespace
} // namespace orvane
