// The Wayland client API and the generated bindings of the protocols the
// host speaks. The layer-shell header names a parameter `namespace`, a C++
// keyword; it is renamed for the length of that one include.
#pragma once

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
