// A warm frame allocates nothing in our code: after the first frames, many
// more ticks through the real view on the headless device make no call to
// operator new from the project's own code.
//
// The GL driver may still allocate inside a frame: Mesa's llvmpipe compiles
// a shader variant with LLVM (a C++ library, so through operator new) the
// first time a draw meets a new state, for instance the first sphere draw of
// a run. Those calls are told apart by their stacks: one that passes through
// another library is that library's.
#include "tests/support/SaverTestSupport.h"

#include "render/ShaderSource.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <optional>

namespace {

// Counting is switched on per thread, only around the frames under test.
thread_local bool countingAllocations = false;
std::atomic<long> ourAllocations{0};
std::atomic<long> foreignAllocations{0};

bool startsWith(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The C and C++ runtime: neither ours nor a library that allocates on its
// own account; whoever called them did.
bool isRuntimeLibrary(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    for (const char* runtime : {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "libasan.so",
                                "libubsan.so", "ld-linux"}) {
        if (startsWith(name, runtime)) {
            return true;
        }
    }
    return false;
}

// True unless another library (or code it generated) is on the stack: the
// project's code is never called back from one, so an allocation with such
// a frame above it was made on that library's account.
bool madeByThisProgram() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&madeByThisProgram), &self);
    for (int i = 0; i < n; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0) {
            return false; // code generated at run time
        }
        if (info.dli_fbase != self.dli_fbase && !isRuntimeLibrary(info.dli_fname)) {
            return false;
        }
    }
    return true;
}

// Out of line: where GCC sees malloc() behind a `new` and free() behind its
// `delete` it warns of a mismatch, which is just what these replacements do.
[[gnu::noinline]] void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (countingAllocations) {
        countingAllocations = false; // the stack walk must not count itself
        (madeByThisProgram() ? ourAllocations : foreignAllocations).fetch_add(1);
        countingAllocations = true;
    }
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0) {
            p = nullptr;
        }
    } else {
        p = std::malloc(size);
    }
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = allocate(size, static_cast<std::size_t>(a))) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    if (void* p = allocate(size, static_cast<std::size_t>(a))) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace orvane::testing {
namespace {

struct Counts {
    long ours = 0;
    long foreign = 0;
};

template <typename Work> Counts allocationsDuring(Work&& work) {
    {
        // backtrace loads its unwinder on first use; do that outside the count.
        void* frame[1];
        backtrace(frame, 1);
    }
    const Counts before{ourAllocations.load(), foreignAllocations.load()};
    countingAllocations = true;
    work();
    countingAllocations = false;
    return {ourAllocations.load() - before.ours, foreignAllocations.load() - before.foreign};
}

// The counter sees our own allocations: direct, through the standard
// library's templates and members, and in the project's libraries.
TEST(AllocationTest, CounterSeesOurAllocations) {
    std::vector<int>* escaped = nullptr;
    std::optional<Result<std::string>> read;
    const Counts counts = allocationsDuring([&] {
        escaped = new std::vector<int>(100);
        std::string text(200, 'x');
        text += std::string(300, 'y');
        escaped->push_back(static_cast<int>(text.size()));
    });
    delete escaped;
    EXPECT_GE(counts.ours, 4);
    EXPECT_EQ(counts.foreign, 0);

    // A missing file's failure is a message built inside the render library.
    const Counts library =
        allocationsDuring([&] { read = readShaderSource("/nonexistent/Shaders.glsl"); });
    EXPECT_GE(library.ours, 1);
    EXPECT_EQ(library.foreign, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->ok());
}

TEST(AllocationTest, WarmFramesAllocateNothing) {
    ManualClock clock(0.0);
    auto view = makeHeadlessView(clock, {0, 0, 320, 180});
    ORVANE_SKIP_WITHOUT_DEVICE(view);
    ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();

    int frame = 0;
    const auto tick = [&] {
        ++frame;
        clock.set(frame / 30.0);
        present(*view, view->animateOneFrame());
    };
    present(*view, view->startAnimation());
    for (int k = 0; k < 40; ++k) { // past the pacing warm-up
        tick();
    }

    const std::uint64_t committedBefore = parts(*view).commandQueue()->committedCount();
    const Counts counts = allocationsDuring([&] {
        for (int k = 0; k < 300; ++k) {
            tick();
        }
    });
    EXPECT_EQ(counts.ours, 0);
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), committedBefore + 300);
    // For the record: what the driver allocated meanwhile (LLVM compiling a
    // variant the warm-up frames never needed).
    RecordProperty("driver_allocations", static_cast<int>(counts.foreign));
}

} // namespace
} // namespace orvane::testing
