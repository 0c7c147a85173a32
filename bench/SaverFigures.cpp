// Whole-program figures of the saver on an X display (run it on Xvfb through
// bench/saver_figures.sh):
//
//   saver_figures [--warmup S] [--seconds S] [--cover 1] [--server-pid PID] COUNTER_LIB
//                 PROGRAM [ARGS...]
//
// Starts PROGRAM with COUNTER_LIB preloaded (it counts presented frames), and
//   - first visible frame: time from launch until the root window shows more
//     than one colour (the server must start with a plain root, Xvfb -br),
//     found by reading the root window back over and over;
//   - after a warm-up, over the measured span: frames presented per second and
//     the process's CPU time per wall second (user + system, /proc/PID/stat);
//   - with --cover 1, the span is measured with a window of another client
//     covering the whole screen (mapped after the warm-up, half a second
//     before the span), as when a screen saver's window is hidden;
//   - with --server-pid, the display server's own CPU time over the same span,
//     per frame the program presented (what drawing its frames costs the
//     server);
//   - peak resident memory (VmHWM of /proc/PID/status) just before SIGTERM;
//   - whether it then exits cleanly.
// Prints one line of key=value pairs.
//
// Without DISPLAY (a Wayland compositor, as bench/wayland_figures.sh runs it)
// there is no root window to read back: first_visible_s is then -1 and the
// first presented frame stands for it.
#include "bench/SwapCounterRecord.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using orvane::bench::SwapCounterRecord;

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// utime + stime of the process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1.0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Fields 3.. after the command; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) {
            utime = std::stoull(f);
        }
        if (i == 15) {
            stime = std::stoull(f);
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long statusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
            return std::atol(line.c_str() + n + 1);
        }
    }
    return -1;
}

// True when the root window shows more than one colour. A window that is
// only mapped shows its background, one colour; a frame of the saver shows
// stars and agents on it.
bool rootShowsAFrame(Display* display, Window root, int width, int height) {
    XImage* image =
        XGetImage(display, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long first = XGetPixel(image, 0, 0) & 0xFFFFFFu;
    bool found = false;
    for (int y = 0; y < height && !found; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((XGetPixel(image, x, y) & 0xFFFFFFu) != first) {
                found = true;
                break;
            }
        }
    }
    XDestroyImage(image);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    double warmup = 5.0, span = 20.0;
    bool cover = false;
    pid_t server = 0;
    int a = 1;
    for (; a + 1 < argc && std::strncmp(argv[a], "--", 2) == 0; a += 2) {
        if (std::strcmp(argv[a], "--warmup") == 0) {
            warmup = std::atof(argv[a + 1]);
        } else if (std::strcmp(argv[a], "--seconds") == 0) {
            span = std::atof(argv[a + 1]);
        } else if (std::strcmp(argv[a], "--cover") == 0) {
            cover = std::atoi(argv[a + 1]) != 0;
        } else if (std::strcmp(argv[a], "--server-pid") == 0) {
            server = static_cast<pid_t>(std::atol(argv[a + 1]));
        }
    }
    if (argc - a < 2) {
        std::fprintf(
            stderr,
            "usage: saver_figures [--warmup S] [--seconds S] [--cover 1] [--server-pid PID] "
            "COUNTER_LIB PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* counterLib = argv[a];
    char** program = argv + a + 1;

    const bool x11 = std::getenv("DISPLAY") != nullptr;
    Display* display = x11 ? XOpenDisplay(nullptr) : nullptr;
    if (x11 && display == nullptr) {
        std::fprintf(stderr, "saver_figures: no X display\n");
        return 1;
    }
    const Window root = x11 ? DefaultRootWindow(display) : 0;
    const int width = x11 ? DisplayWidth(display, DefaultScreen(display)) : 0;
    const int height = x11 ? DisplayHeight(display, DefaultScreen(display)) : 0;
    if (x11 && rootShowsAFrame(display, root, width, height)) {
        std::fprintf(stderr, "saver_figures: the root window is not of one colour to begin with\n");
        return 1;
    }

    char counterPath[] = "/dev/shm/orvane-swaps-XXXXXX";
    const int fd = mkstemp(counterPath);
    if (fd < 0 || ftruncate(fd, sizeof(SwapCounterRecord)) != 0) {
        return 1;
    }
    auto* counter = static_cast<SwapCounterRecord*>(
        mmap(nullptr, sizeof(SwapCounterRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    if (counter == MAP_FAILED) {
        return 1;
    }
    counter->swaps = 0;
    counter->firstSwapNs = 0;

    std::string preload = counterLib;
    if (const char* old = std::getenv("LD_PRELOAD")) {
        preload = preload + ":" + old;
    }
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ORVANE_SWAP_COUNTER", counterPath, 1);

    const double launchMonotonic = monotonicNow();
    const auto launch = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(program[0], program);
        _exit(127);
    }
    unsetenv("LD_PRELOAD");

    double firstVisible = -1.0;
    while (secondsSince(launch) < 10.0) {
        if (x11 ? rootShowsAFrame(display, root, width, height)
                : __atomic_load_n(&counter->swaps, __ATOMIC_RELAXED) > 0) {
            firstVisible = x11 ? secondsSince(launch) : -1.0;
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "saver_figures: %s ended before showing a frame\n", program[0]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double firstSwap =
        counter->firstSwapNs != 0 ? double(counter->firstSwapNs) * 1e-9 - launchMonotonic : -1.0;

    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    if (cover) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
        const Window over = XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0,
                                          CopyFromParent, InputOutput, CopyFromParent,
                                          CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, over);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const auto t0 = Clock::now();
    const double cpu0 = cpuSeconds(pid);
    const double serverCpu0 = server > 0 ? cpuSeconds(server) : 0.0;
    const std::uint64_t swaps0 = __atomic_load_n(&counter->swaps, __ATOMIC_RELAXED);
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const double cpu1 = cpuSeconds(pid);
    const double serverCpu1 = server > 0 ? cpuSeconds(server) : 0.0;
    const std::uint64_t swaps1 = __atomic_load_n(&counter->swaps, __ATOMIC_RELAXED);
    const double wall = secondsSince(t0);
    const long hwm = statusKb(pid, "VmHWM");

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    munmap(counter, sizeof(SwapCounterRecord));
    unlink(counterPath);
    if (display != nullptr) {
        XCloseDisplay(display);
    }

    const double frames = double(swaps1 - swaps0);
    std::printf("first_visible_s=%.3f first_swap_s=%.3f fps=%.2f cores=%.3f cpu_ms_per_frame=%.1f "
                "server_ms_per_frame=%.1f peak_rss_mb=%.1f exit=%s\n",
                firstVisible, firstSwap, frames / wall, (cpu1 - cpu0) / wall,
                frames > 0 ? (cpu1 - cpu0) / frames * 1e3 : 0.0,
                frames > 0 && server > 0 ? (serverCpu1 - serverCpu0) / frames * 1e3 : -1.0,
                double(hwm) / 1024.0,
                WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM && !WCOREDUMP(status)
                    ? "clean"
                    : "unclean");
    return 0;
}
