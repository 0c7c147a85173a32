#include "program/ShaderTrial.h"

#include "program/ShaderProbe.h"
#include "render/Renderer.h"
#include "render/ShaderSource.h"
#include "sim/Random.h"
#include "sim/Swarm.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvane {

namespace {

// A fatal signal that follows a failed allocation is the compiler running
// out of memory (it does not test what malloc returns): that is said apart
// from a crash.
void onFatalSignal(int signal) {
    if (errno == ENOMEM) {
        _exit(kTrialOutOfMemory);
    }
    // SA_RESETHAND put the default action back: end as the signal would.
    raise(signal);
}

void catchFatalSignals() {
    // Room to run the handler when the main thread's stack is what broke.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
        sigaction(signal, &action, nullptr);
    }
}

bool parseCount(const std::string& text, unsigned long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && value > 0 && value < (1ul << 20);
}

// The whole of standard input, up to the largest source the reader accepts.
bool readSource(std::string& text) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxShaderSourceBytes) {
            return false;
        }
    }
}

// Bytes of address space this process holds now.
unsigned long long addressSpaceBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    unsigned long long pages = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%llu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// CPU seconds this process has used so far, rounded up.
rlim_t cpuSecondsUsed() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
}

// The limits count from here, so that a driver that reserves much address
// space for itself (some reserve gigabytes) or starts slowly is not held
// against the source.
void limitWhatIsLeft(unsigned long cpuSeconds, unsigned long memoryMiB) {
    const rlim_t cpu = cpuSecondsUsed() + cpuSeconds;
    const rlimit cpuLimit{cpu, cpu + 1}; // SIGXCPU, then SIGKILL a second later
    setrlimit(RLIMIT_CPU, &cpuLimit);
    const rlim_t bytes = addressSpaceBytes() + (static_cast<rlim_t>(memoryMiB) << 20);
    const rlimit memoryLimit{bytes, bytes};
    setrlimit(RLIMIT_AS, &memoryLimit);
}

// The side of the trial's frame in pixels: the cost of the first frame is
// the driver's compiling, not its drawing.
constexpr unsigned kFrameSide = 64;

// The driver generates a pipeline's machine code when it first draws with
// it, once for each set of states it draws in, not when the pipeline is
// built: llvmpipe takes minutes over a fragment shader that builds in a
// moment. So the trial draws a frame as the saver draws its frames: stars,
// cones (depth tested) and a sphere (depth written), and waits for it.
void drawOneFrame(gpu::Device& device, gpu::View& view, Renderer& renderer) {
    RandomSource random;
    renderer.createGeometry(device, random);
    auto swarm = std::make_unique<Swarm>();
    swarm->resetSwarm(random);
    // The swarm starts in flight, all cones; one agent at rest is a sphere.
    swarm->agents[0].velocity = Vec4{};
    swarm->agents[0].previousVelocity = Vec4{};
    renderer.camera.startFollowing(swarm->agents.data());
    const auto queue = device.newCommandQueue();
    if (renderer.drawInView(view, *queue, *swarm, 0.0) && view.present()) {
        std::uint8_t pixels[kFrameSide * kFrameSide * 4];
        (void)view.readPixels(pixels, sizeof pixels); // waits for the frame's draws
    }
}

} // namespace

int runShaderTrial(const std::vector<std::string>& arguments) {
    unsigned long samples = 0, cpuSeconds = 0, memoryMiB = 0;
    if (arguments.size() != 3 || !parseCount(arguments[0], samples) ||
        !parseCount(arguments[1], cpuSeconds) || !parseCount(arguments[2], memoryMiB)) {
        return kTrialBadArguments;
    }
    // Started as /proc/self/exe, the trial would show in ps as "exe".
    prctl(PR_SET_NAME, "orvane");
    catchFatalSignals();
    std::string source;
    if (!readSource(source)) {
        return kTrialBadArguments;
    }
    try {
        // llvmpipe's drawing threads are of no use to a compile.
        setenv("LP_NUM_THREADS", "0", 1);
        const auto device = gpu::createSystemDefaultDevice(gpu::DeviceOptions{});
        if (!device) {
            return kTrialNoDevice;
        }
        // The formats and sample count of the saver's own GPU view.
        gpu::View view(*device, gpu::Size{kFrameSide, kFrameSide}, gpu::Surface{gpu::Offscreen{}});
        (void)view.setColorPixelFormat(gpu::PixelFormat::BGRA8Unorm);
        (void)view.setDepthStencilPixelFormat(gpu::PixelFormat::Depth32Float);
        (void)view.setSampleCount(static_cast<unsigned>(samples));

        limitWhatIsLeft(cpuSeconds, memoryMiB);
        Renderer renderer;
        // Failed or not, the compiler came through: the saver gives its
        // words. Built, the pipelines are drawn with as the saver would.
        if (renderer.buildPipelines(*device, view, source)) {
            drawOneFrame(*device, view, renderer);
        }
    } catch (const std::bad_alloc&) {
        return kTrialOutOfMemory;
    }
    return 0;
}

} // namespace orvane
