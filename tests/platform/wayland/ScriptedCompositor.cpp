#include "ScriptedCompositor.h"

#include <wayland-server.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane::test {

namespace {

struct Output {
    ScriptedCompositor::Releases* releases;
    wl_global* global = nullptr;
    bool describe = true;
    std::vector<wl_resource*> held; // bound, `done` not yet sent
};

void eraseResource(std::vector<wl_resource*>& list, wl_resource* resource) {
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
}

void onOutputRelease(wl_client*, wl_resource* resource) {
    static_cast<Output*>(wl_resource_get_user_data(resource))->releases->outputs += 1;
    wl_resource_destroy(resource);
}

const struct wl_output_interface outputRequests = {
    .release = onOutputRelease,
};

void onOutputResourceGone(wl_resource* resource) {
    eraseResource(static_cast<Output*>(wl_resource_get_user_data(resource))->held, resource);
}

void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* output = static_cast<Output*>(data);
    wl_resource* resource =
        wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &outputRequests, output, onOutputResourceGone);
    wl_output_send_geometry(resource, 0, 0, 300, 170, WL_OUTPUT_SUBPIXEL_UNKNOWN, "scripted",
                            "output", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 640, 360, 60000);
    wl_output_send_scale(resource, 1);
    if (output->describe) {
        wl_output_send_done(resource);
    } else {
        output->held.push_back(resource);
    }
}

struct Seat {
    ScriptedCompositor::Releases* releases;
    wl_global* global = nullptr;
    std::uint32_t capabilities = 0;
    std::vector<wl_resource*> bound;
};

Seat* seatOf(wl_resource* resource) {
    return static_cast<Seat*>(wl_resource_get_user_data(resource));
}

void onSetCursor(wl_client*, wl_resource*, std::uint32_t, wl_resource*, std::int32_t,
                 std::int32_t) {}

void onPointerRelease(wl_client*, wl_resource* resource) {
    seatOf(resource)->releases->pointers += 1;
    wl_resource_destroy(resource);
}

void onKeyboardRelease(wl_client*, wl_resource* resource) {
    seatOf(resource)->releases->keyboards += 1;
    wl_resource_destroy(resource);
}

const struct wl_pointer_interface pointerRequests = {
    .set_cursor = onSetCursor,
    .release = onPointerRelease,
};

const struct wl_keyboard_interface keyboardRequests = {
    .release = onKeyboardRelease,
};

void onGetPointer(wl_client* client, wl_resource* seat, std::uint32_t id) {
    wl_resource* pointer =
        wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(pointer, &pointerRequests, seatOf(seat), nullptr);
}

void onGetKeyboard(wl_client* client, wl_resource* seat, std::uint32_t id) {
    wl_resource* keyboard =
        wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(keyboard, &keyboardRequests, seatOf(seat), nullptr);
}

void onGetTouch(wl_client* client, wl_resource*, std::uint32_t) {
    wl_client_post_implementation_error(client, "this seat has no touch");
}

void onSeatRelease(wl_client*, wl_resource* resource) {
    seatOf(resource)->releases->seats += 1;
    wl_resource_destroy(resource);
}

const struct wl_seat_interface seatRequests = {
    .get_pointer = onGetPointer,
    .get_keyboard = onGetKeyboard,
    .get_touch = onGetTouch,
    .release = onSeatRelease,
};

void onSeatResourceGone(wl_resource* resource) {
    eraseResource(seatOf(resource)->bound, resource);
}

void bindSeat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* seat = static_cast<Seat*>(data);
    wl_resource* resource =
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &seatRequests, seat, onSeatResourceGone);
    seat->bound.push_back(resource);
    wl_seat_send_capabilities(resource, seat->capabilities);
}

} // namespace

struct ScriptedCompositor::Server {
    wl_display* display = wl_display_create();
    int clientSocket = -1;
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wl_event_source* wakeSource = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    std::thread thread;
    Releases releases;
    std::vector<std::unique_ptr<Output>> outputs;
    std::unique_ptr<Seat> seat;

    // The eventfd says tasks are waiting: run them on this thread.
    static int onWake(int fd, std::uint32_t, void* data) {
        auto* server = static_cast<Server*>(data);
        // Reading resets the eventfd; the count itself does not matter, as
        // the loop below takes every waiting task. EAGAIN is an eventfd
        // already reset. Any other failure would leave it readable for ever,
        // the server thread spinning, so it ends the run with its reason.
        std::uint64_t count = 0;
        if (read(fd, &count, sizeof count) < 0 && errno != EAGAIN) {
            std::perror("scripted compositor: reading its wake-up eventfd");
            std::abort();
        }
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(server->mutex);
                if (server->tasks.empty()) {
                    return 0;
                }
                task = std::move(server->tasks.front());
                server->tasks.pop_front();
            }
            task();
        }
    }
};

ScriptedCompositor::ScriptedCompositor() : server_(std::make_unique<Server>()) {
    Server& s = *server_;
    int ends[2];
    if (s.display == nullptr || s.wake < 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("cannot set up the scripted compositor");
    }
    s.clientSocket = ends[0];
    wl_client_create(s.display, ends[1]);
    s.wakeSource = wl_event_loop_add_fd(wl_display_get_event_loop(s.display), s.wake,
                                        WL_EVENT_READABLE, Server::onWake, &s);
    s.thread = std::thread([display = s.display] { wl_display_run(display); });
}

ScriptedCompositor::~ScriptedCompositor() {
    // The client has usually hung up by now, but the server reads the
    // hang-up only in a later turn of its loop, which may never come: the
    // task that ends the loop can run in the same turn as the one before it.
    // So the server lets go of the client itself, on its own thread, as the
    // last thing it does (wl_display_destroy frees no client).
    onServer([](Server& s) {
        wl_display_destroy_clients(s.display);
        wl_display_terminate(s.display);
    });
    server_->thread.join();
    wl_event_source_remove(server_->wakeSource);
    wl_display_destroy(server_->display);
    if (server_->clientSocket >= 0) {
        close(server_->clientSocket);
    }
    close(server_->wake);
}

void ScriptedCompositor::onServer(const std::function<void(Server&)>& action) {
    std::promise<void> done;
    {
        std::lock_guard lock(server_->mutex);
        server_->tasks.push_back([&] {
            action(*server_);
            wl_display_flush_clients(server_->display);
            done.set_value();
        });
    }
    // The eventfd is the server thread's only wake-up: without it the task
    // never runs and this would wait for ever, with the task still holding
    // this frame's locals. A hang is the worst way for a test to fail, so a
    // failed write ends the run at once, with its reason.
    const std::uint64_t one = 1;
    if (write(server_->wake, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        std::perror("scripted compositor: waking its server thread");
        std::abort();
    }
    done.get_future().wait();
}

int ScriptedCompositor::takeClientSocket() {
    const int fd = server_->clientSocket;
    server_->clientSocket = -1;
    return fd;
}

int ScriptedCompositor::addOutput(bool describe) {
    int index = 0;
    onServer([&](Server& s) {
        auto output = std::make_unique<Output>();
        output->releases = &s.releases;
        output->describe = describe;
        output->global =
            wl_global_create(s.display, &wl_output_interface, 3, output.get(), bindOutput);
        index = static_cast<int>(s.outputs.size());
        s.outputs.push_back(std::move(output));
    });
    return index;
}

void ScriptedCompositor::describeOutputs() {
    onServer([](Server& s) {
        for (auto& output : s.outputs) {
            output->describe = true;
            for (wl_resource* resource : output->held) {
                wl_output_send_done(resource);
            }
            output->held.clear();
        }
    });
}

void ScriptedCompositor::removeOutput(int index) {
    // The global stays (inert) until the end, as compositors keep a removed
    // global a while for clients that bind it late.
    onServer([index](Server& s) { wl_global_remove(s.outputs.at(index)->global); });
}

void ScriptedCompositor::addSeat(std::uint32_t capabilities) {
    onServer([capabilities](Server& s) {
        s.seat = std::make_unique<Seat>();
        s.seat->releases = &s.releases;
        s.seat->capabilities = capabilities;
        s.seat->global = wl_global_create(s.display, &wl_seat_interface, 5, s.seat.get(), bindSeat);
    });
}

void ScriptedCompositor::setSeatCapabilities(std::uint32_t capabilities) {
    onServer([capabilities](Server& s) {
        s.seat->capabilities = capabilities;
        for (wl_resource* resource : s.seat->bound) {
            wl_seat_send_capabilities(resource, capabilities);
        }
    });
}

ScriptedCompositor::Releases ScriptedCompositor::releases() {
    Releases copy;
    onServer([&copy](Server& s) { copy = s.releases; });
    return copy;
}

} // namespace orvane::test
