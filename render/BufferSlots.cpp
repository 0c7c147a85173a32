#include "render/BufferSlots.h"

namespace orvane {

// Appends one define line per entry of kBufferSlots, in table order, for the renderer to prepend
// to shader source.
std::string bufferSlotDefines() {
    std::string defines;
    for (const BufferSlot& slot : kBufferSlots) {
        defines += "#define ";
        defines += slot.macro;
        defines += ' ';
        defines += std::to_string(slot.index);
        defines += '\n';
    }
    return defines;
}

} // namespace orvane
