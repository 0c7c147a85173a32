#include "render/gpu/CompilerThread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <string>

namespace orvane::gpu::detail {

namespace {

struct Job {
    const GlContext* ctx;
    void (*work)(void*);
    void* argument;
    bool done = false;
};

void* compilerThread(void* p) {
    Job& job = *static_cast<Job*>(p);
    if (job.ctx->makeCurrent()) {
        job.work(job.argument);
        job.done = true;
        job.ctx->release();
    }
    return nullptr;
}

// Where address space is short (ulimit -v), a smaller stack may still be had;
// it still holds an expression nested 20,000 deep (10 MB).
constexpr std::size_t kStackSizes[] = {kCompilerStackBytes, kCompilerStackBytes / 4};

} // namespace

Result<void> runOnCompilerThread(const GlContext& ctx, void (*work)(void*), void* argument) {
    Job job{&ctx, work, argument};
    int error = 0;
    // A context is current on one thread at a time: hand it over and back.
    ctx.release();
    for (std::size_t bytes : kStackSizes) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, bytes);
        pthread_t thread;
        error = pthread_create(&thread, &attributes, compilerThread, &job);
        pthread_attr_destroy(&attributes);
        if (error == 0) {
            pthread_join(thread, nullptr);
            break;
        }
    }
    ctx.makeCurrent();
    if (error != 0) {
        return Failure{std::string("the shader compiler's thread cannot be started: ") +
                       std::strerror(error) +
                       (error == EAGAIN ? " (the limit on threads, ulimit -u, or the memory for "
                                          "their stacks is used up)"
                                        : "")};
    }
    if (!job.done) {
        return Failure{"the GPU context cannot be made current for the shader compiler"};
    }
    return {};
}

} // namespace orvane::gpu::detail
