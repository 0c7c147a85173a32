// The parts of the layer that every device kind shares: resources' CPU side,
// the view, and the recording of commands into the queue's reused list.
#include "render/gpu/Gpu.h"
#include "render/gpu/ViewTarget.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

namespace orvane::gpu {

// Records are 16-byte aligned; the CPU copy of a buffer must keep that.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);

namespace {
// Enough for a frame of this program and then some; the list only grows if a
// frame encodes more, and then keeps the room.
constexpr std::size_t kReservedCommands = 64;
} // namespace

Device::~Device() = default;
Function::~Function() = default;
Library::~Library() = default;
RenderPipelineState::~RenderPipelineState() = default;

std::unique_ptr<CommandQueue> Device::newCommandQueue() {
    return std::unique_ptr<CommandQueue>(new CommandQueue());
}

std::unique_ptr<DepthStencilState> Device::newDepthStencilState(const DepthStencilDescriptor& d) {
    return std::make_unique<DepthStencilState>(d);
}

Buffer::Buffer(const void* bytes, std::size_t length) : bytes_(length) {
    if (bytes != nullptr && length != 0)
        std::memcpy(bytes_.data(), bytes, length);
}

Buffer::~Buffer() = default;

// ---------------------------------------------------------------------------

View::View(Device& device, Size frameSize, unsigned long nativeWindow)
    : target_(device.newViewTarget(nativeWindow)) {
    setDrawableSize(frameSize);
}

View::~View() = default;

void View::setDrawableSize(Size size) {
    const auto whole = [](double v) { return v > 0.0 && std::isfinite(v) ? std::round(v) : 0.0; };
    const Size rounded{whole(size.width), whole(size.height)};
    if (rounded == drawableSize_)
        return;
    drawableSize_ = rounded;
    if (delegate_ != nullptr)
        delegate_->drawableSizeWillChange(*this, rounded);
}

void View::draw() {
    if (delegate_ != nullptr)
        delegate_->drawInView(*this);
}

bool View::hasDrawable() const {
    return !hidden_ && drawableSize_.width >= 1.0 && drawableSize_.height >= 1.0 &&
           target_->canPresent();
}

const RenderPassDescriptor* View::currentRenderPassDescriptor() {
    if (!hasDrawable())
        return nullptr;
    pass_.view = this;
    pass_.width = static_cast<unsigned>(drawableSize_.width);
    pass_.height = static_cast<unsigned>(drawableSize_.height);
    pass_.sampleCount = sampleCount_;
    pass_.colorPixelFormat = colorPixelFormat_;
    pass_.depthPixelFormat = depthStencilPixelFormat_;
    pass_.clearColor = clearColor_;
    pass_.clearDepth = 1.0;
    return &pass_;
}

Drawable* View::currentDrawable() {
    return hasDrawable() ? &drawable_ : nullptr;
}

bool View::readPixels(std::uint8_t* rgba, std::size_t size) const {
    if (presentedFrameCount_ == 0 || rgba == nullptr)
        return false;
    const auto w = static_cast<unsigned>(presentedSize_.width);
    const auto h = static_cast<unsigned>(presentedSize_.height);
    if (size < std::size_t{w} * h * 4)
        return false;
    return target_->readPixels(w, h, rgba);
}

// ---------------------------------------------------------------------------

CommandQueue::CommandQueue() {
    lastCommitted_.reserve(kReservedCommands);
}

CommandBuffer& CommandQueue::commandBuffer() {
    buffer_.reset();
    return buffer_;
}

CommandBuffer::CommandBuffer(CommandQueue& queue) : queue_(queue) {
    commands_.reserve(kReservedCommands);
}

void CommandBuffer::reset() {
    commands_.clear();
    status_ = Status::Recording;
    encoding_ = false;
}

void CommandBuffer::record(const Command& c) {
    assert(status_ == Status::Recording && "command buffer already committed");
    if (status_ != Status::Recording)
        return;
    commands_.push_back(c);
}

RenderCommandEncoder& CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
    assert(!encoding_ && "the previous encoder has not ended");
    Command c;
    c.kind = CommandKind::BeginPass;
    c.pass = pass;
    record(c);
    encoding_ = true;
    return encoder_;
}

void CommandBuffer::presentDrawable(Drawable& drawable) {
    assert(!encoding_ && "present after endEncoding");
    Command c;
    c.kind = CommandKind::PresentDrawable;
    c.drawable = &drawable;
    record(c);
}

void CommandBuffer::commit() {
    assert(!encoding_ && "commit after endEncoding");
    if (status_ != Status::Recording)
        return;
    Command c;
    c.kind = CommandKind::Commit;
    record(c);
    status_ = Status::Committed;

    const std::span<const Command> list = commands_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Command& cmd = list[i];
        if (cmd.kind == CommandKind::BeginPass) {
            std::size_t end = i + 1;
            while (end < list.size() && list[end].kind != CommandKind::EndEncoding)
                ++end;
            View& view = *cmd.pass.view;
            view.target_->executePass(cmd.pass, list.subspan(i + 1, end - i - 1));
            view.resolvedSize_ = Size{double(cmd.pass.width), double(cmd.pass.height)};
            i = end;
        } else if (cmd.kind == CommandKind::PresentDrawable) {
            View& view = cmd.drawable->view();
            view.target_->present();
            view.presentedSize_ = view.resolvedSize_;
            ++view.presentedFrameCount_;
        }
    }
    queue_.lastCommitted_.assign(commands_.begin(), commands_.end());
    ++queue_.committedCount_;
}

void RenderCommandEncoder::setDepthStencilState(const DepthStencilState& state) {
    Command c;
    c.kind = CommandKind::SetDepthStencilState;
    c.depthStencilState = &state;
    cb_.record(c);
}

void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineState& state) {
    Command c;
    c.kind = CommandKind::SetRenderPipelineState;
    c.renderPipelineState = &state;
    cb_.record(c);
}

void RenderCommandEncoder::setVertexBuffer(Buffer& buffer, std::size_t offset, unsigned index) {
    assert(offset % 256 == 0 && "storage buffer offsets must be 256-byte aligned");
    Command c;
    c.kind = CommandKind::SetVertexBuffer;
    c.buffer = &buffer;
    c.offset = offset;
    c.index = index;
    cb_.record(c);
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::size_t vertexStart,
                                          std::size_t vertexCount) {
    Command c;
    c.kind = CommandKind::DrawPrimitives;
    c.primitive = type;
    c.vertexStart = vertexStart;
    c.vertexCount = vertexCount;
    cb_.record(c);
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::size_t vertexStart,
                                          std::size_t vertexCount, std::size_t instanceCount) {
    Command c;
    c.kind = CommandKind::DrawPrimitives;
    c.primitive = type;
    c.vertexStart = vertexStart;
    c.vertexCount = vertexCount;
    c.instanceCount = instanceCount;
    c.instanced = true;
    cb_.record(c);
}

void RenderCommandEncoder::endEncoding() {
    assert(cb_.encoding_ && "endEncoding without an encoder");
    Command c;
    c.kind = CommandKind::EndEncoding;
    cb_.record(c);
    cb_.encoding_ = false;
}

} // namespace orvane::gpu
