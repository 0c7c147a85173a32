#include "render/BufferSlots.h"

namespace orvane {

std::string bufferSlotDefines() {
    std::string defines;
    for (const BufferSlot& slot : kBufferSlots) {
        defines += "#define ";
        defines += slot.macro;
        defines += ' ';
        defines += std::to_string(slot.index);
        defines += '\n';
    }
    defines += "#line 1\n";
    return defines;
}

std::string withBufferSlots(std::string_view source) {
    std::string text = bufferSlotDefines();
    text += source;
    return text;
}

} // namespace orvane
