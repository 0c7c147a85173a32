// How the program tunes its process and the GPU driver for a screen saver
// that should be light and quick to end. Each tuning says what it measured,
// and each leaves alone what the user set for itself.
#pragma once

namespace orvane {

// Where the kernel gives transparent huge pages only to memory that asks for
// them, starts the program again, once, in this process, with glibc's
// allocator told to ask (GLIBC_TUNABLES=glibc.malloc.hugetlb=1). Returns when
// it does not (the user's own setting, another kernel mode, a run through
// valgrind or the dynamic loader, raised privileges) or cannot; then nothing
// has changed. Call it first thing in main, before any signal handler.
void startWithHugePages(char** argv);

// Keeps up to 64 MiB of freed heap instead of giving it back to the system
// after every frame.
void keepFreedFrameMemory();

// Turns Mesa's shader cache on disk off, so that a stopped saver ends within
// half a second.
void skipDriverShaderCache();

// Holds Mesa's llvmpipe to the rendering threads that pay for themselves at
// `samples` samples a pixel, on screen.
void limitSoftwareRenderingThreads(unsigned samples);

} // namespace orvane
