// Ending promptly however much memory the process holds.
//
// A process counts as ended (its parent's waitpid returns) only once the
// kernel has freed its address space, and freeing takes time in proportion to
// the memory in use: about 0.3 s for the 2-3 GB that a software-rendered
// 8192x8192 screen holds in render targets, more at larger sizes. That time
// would come on top of everything else between a host's SIGTERM and our end.
//
// releaseMemoryAfterExit() starts a small helper process that shares this
// process's memory and does nothing but wait until every thread of ours has
// ended, then ends itself. The kernel frees memory when its last user goes,
// so the freeing happens in the helper's end, after the host has seen ours.
// The helper holds nothing else: no descriptor (the X connection closes when
// we do), no signal reaches it (SIGKILL aside) and it uses no CPU meanwhile.
#pragma once

namespace orvane {

// Async-signal-safe; only the first call starts a helper. Without one (no
// pidfd support, a refused clone, valgrind) the process ends as before.
void releaseMemoryAfterExit();

} // namespace orvane
