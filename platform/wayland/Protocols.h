// The Wayland client API and the generated bindings of the protocols the
// host speaks. (The layer-shell XML names a parameter `namespace`, a C++
// keyword: the build renames it in the generated header.)
#pragma once

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
