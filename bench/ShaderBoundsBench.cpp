// What the shader bounds check (render/gpu/ShaderBounds.h) costs: its CPU
// time, the most stack it uses and the process's peak memory, on the largest
// sources within the bounds and on the hostile ones it refuses. Each source
// is checked in a child process of its own (so that peak memory is that
// check's), on a thread whose stack is filled with a pattern beforehand: the
// part no longer holding the pattern is what the check used.
//
//   build/bench/shader_bounds_bench [path/to/Shaders.glsl]
#include "render/gpu/ShaderBounds.h"
#include "tests/gpu/HostileShaders.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvane::gpu::testing;
using orvane::gpu::detail::checkShaderBounds;

constexpr std::size_t kStackBytes = std::size_t{8} << 20;
constexpr unsigned char kPattern = 0xA5;

struct Measured {
    double cpuSeconds = 0;
    std::size_t stackBytes = 0;
    bool passed = false;
    char message[160] = {};
};

struct Job {
    const std::string* source;
    Measured result;
};

void* checkOnThread(void* p) {
    Job& job = *static_cast<Job*>(p);
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    const orvane::Result<void> checked = checkShaderBounds(*job.source);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    job.result.cpuSeconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    job.result.passed = checked.ok();
    if (!checked) {
        std::snprintf(job.result.message, sizeof job.result.message, "%s",
                      checked.error().c_str() +
                          std::strlen("the source is too complex to compile: "));
    }
    return nullptr;
}

// In the child: checks `source` on a patterned stack and writes the figures
// to `fd`.
void measureInChild(const std::string& source, int fd) {
    void* stack =
        mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memset(stack, kPattern, kStackBytes);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, kStackBytes);
    Job job{&source, {}};
    pthread_t thread;
    pthread_create(&thread, &attributes, checkOnThread, &job);
    pthread_join(thread, nullptr);
    // The stack grows down from its top: the lowest touched byte marks the
    // deepest point reached.
    const auto* bytes = static_cast<const unsigned char*>(stack);
    std::size_t untouched = 0;
    while (untouched < kStackBytes && bytes[untouched] == kPattern) {
        ++untouched;
    }
    job.result.stackBytes = kStackBytes - untouched;
    if (write(fd, &job.result, sizeof job.result) != sizeof job.result) {
        _exit(2);
    }
}

void measure(const char* name, const std::string& source) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        measureInChild(source, fds[1]);
        _exit(0);
    }
    close(fds[1]);
    Measured m;
    const bool read = ::read(fds[0], &m, sizeof m) == sizeof m;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!read) {
        std::printf("%-52s the check did not finish (status %d)\n", name, status);
        return;
    }
    std::printf("%-52s %9.2f KB %8.1f ms %7.1f KB stack %6.1f MB peak  %s%s\n", name,
                source.size() / 1024.0, m.cpuSeconds * 1e3, m.stackBytes / 1024.0,
                usage.ru_maxrss / 1024.0, m.passed ? "passes" : "refused: ", m.message);
}

std::string readFile(const char* path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    const std::string shipped = readFile(argc > 1 ? argv[1] : "resources/Shaders.glsl");
    if (shipped.empty()) {
        std::fprintf(stderr, "usage: %s path/to/Shaders.glsl\n", argv[0]);
        return 2;
    }
    std::printf("Within the bounds:\n");
    measure("the shipped source", shipped);
    measure("4 MiB: the shipped source and a comment",
            shipped + "/*" + std::string((std::size_t{4} << 20) - shipped.size() - 4, ' ') + "*/");
    measure("131,000 tokens of statements", "void f() { float x = 1.0; " +
                                                repeated("x = x * 1.5 + 2.0;", 131000 / 9, " ") +
                                                " }\n");
    measure("an expression 24,570 operations deep",
            "float f(vec4 x) { return x" + repeated(".x", 24570, "") + "; }\n");
    measure("640 KB of #defines, never used", [] {
        std::string text;
        for (int i = 0; text.size() < (std::size_t{640} << 10); ++i) {
            text += "#define M" + std::to_string(i) + " " + repeated("a", 40, " + ") + "\n";
        }
        return text;
    }());
    measure("11,000 #defines each naming the one before, used",
            defineChain(11000) + "float f(float x) { return C10999; }\n");
    measure("a macro with 11,000 parameters", wideMacro(11000));
    measure("a macro nested 560 deep in its own argument", "#define F(a) a\nfloat f() { return " +
                                                               repeated("F(", 560, "") + "1.0" +
                                                               repeated(")", 560, "") + "; }\n");
    measure("loops nested 12 deep, calls doubling 11 times", nestedLoops(12) + doublingCalls(11));
    measure("2^15 values from doubling #defines", [] {
        std::string text = "#define L0 1.0\n";
        for (int i = 1; i <= 15; ++i) {
            text += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + ", L" +
                    std::to_string(i - 1) + "\n";
        }
        return text + "const float t[32768] = float[](L15);\n";
    }());

    std::printf("\nThe hostile sources of issue 18 and beyond:\n");
    measure("40,000 #defines each naming the one before, used",
            defineChain(40000) + "float f(float x) { return C39999; }\n");
    measure("a macro with 100,000 parameters", wideMacro(100000));
    measure("20 doubling lines, '# /**/ define'",
            doublingDefines(20, "# /**/ define ") + useOf(20));
    measure("20 doubling lines, '#' and a line continuation",
            doublingDefines(20, "#\\\ndefine ") + useOf(20));
    measure("40 doubling lines", doublingDefines(40) + useOf(40));
    measure("a member chain 200,000 long",
            "float f(vec4 x) { return x" + repeated(".x", 200000, "") + "; }\n");
    measure("a macro nested 4,000 deep in its own argument", "#define F(a) a\nfloat f() { return " +
                                                                 repeated("F(", 4000, "") + "1.0" +
                                                                 repeated(")", 4000, "") + "; }\n");
    measure("loops nested 50,000 deep",
            "void f(bool b) { " + repeated("while (b) ", 50000, "") + "b = !b; }\n");
    measure("calls doubling 20,000 times", doublingCalls(20000));
    measure("4 MiB of '('",
            "float f() { return " + std::string((std::size_t{4} << 20) - 40, '(') + "; }\n");
    return 0;
}
