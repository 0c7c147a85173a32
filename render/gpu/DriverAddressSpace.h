// The address space the OpenGL driver needs, checked against the process's
// limit (ulimit -v) before the driver is reached: Mesa's llvmpipe (22.3)
// crashes inside eglCreateContext and eglMakeCurrent when a mapping it asks
// for is refused, instead of failing the call.
#pragma once

#include <optional>
#include <string>

namespace orvane::gpu::detail {

// Why a device cannot be made under the address-space limit, with what to
// change; none when there is no limit or enough room under it.
std::optional<std::string> addressSpaceShortfall();

} // namespace orvane::gpu::detail
