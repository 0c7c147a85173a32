// Whether a Wayland object was bound at a version that has the request
// introduced in `since` (the generated *_SINCE_VERSION constants). Objects
// made from another (a seat's pointer) share its version.
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace orvane {

inline bool boundSince(void* proxy, std::uint32_t since) {
    return wl_proxy_get_version(static_cast<wl_proxy*>(proxy)) >= since;
}

} // namespace orvane
