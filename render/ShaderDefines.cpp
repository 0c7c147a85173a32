#include "render/ShaderDefines.h"

#include "render/BufferSlots.h"

#include <charconv>

namespace orvane {

namespace {

// The shortest text that reads back as `value`, always with an exponent, so
// that GLSL takes it as a float constant.
std::string floatConstant(float value) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    return std::string(text, written.ptr);
}

} // namespace

std::string withShaderDefines(std::string_view source) {
    std::string text = bufferSlotDefines();
    for (const ShaderValue& value : kShaderValues) {
        text += "#define ";
        text += value.macro;
        text += ' ';
        text += floatConstant(value.value);
        text += '\n';
    }
    text += "#line 1\n";
    text += source;
    return text;
}

} // namespace orvane
