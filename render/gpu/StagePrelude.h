// Private to the GPU layer: the text the driver gets before a library's
// source, once per stage: the language version and the stage, then line
// numbering restarted so the compiler's messages point into the source as
// written. The bounds check reads the source behind the same text.
#pragma once

#include <string_view>

namespace orvane::gpu::detail {

inline constexpr std::string_view kVertexPrelude =
    "#version 430 core\n#define ORVANE_VERTEX 1\n#line 1\n";
inline constexpr std::string_view kFragmentPrelude =
    "#version 430 core\n#define ORVANE_FRAGMENT 1\n#line 1\n";

} // namespace orvane::gpu::detail
