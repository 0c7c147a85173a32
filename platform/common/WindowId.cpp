#include "platform/common/WindowId.h"

#include <charconv>
#include <string_view>

namespace orvane {

std::optional<unsigned long> parseWindowId(const std::string& text) {
    // Hex only with its prefix: "010" is ten, as a reader of the README
    // would take it, not an octal eight.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
    // Digits and nothing else: no sign, no whitespace (strtoul would skip a
    // leading tab or newline), no prefix but the one above.
    unsigned long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, hex ? 16 : 10);
    if (digits.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    // X resource ids fit in 29 bits; anything wider is not a window.
    if (value == 0 || value > 0x1FFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<unsigned long>(value);
}

} // namespace orvane
