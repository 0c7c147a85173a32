// The parts of the layer that every device kind shares: resources' CPU side,
// the view, and the recording of commands into the queue's reused list.
#include "render/gpu/Gpu.h"
#include "render/gpu/ViewTarget.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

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
    return std::unique_ptr<CommandQueue>(new CommandQueue(*this));
}

std::unique_ptr<DepthStencilState> Device::newDepthStencilState(const DepthStencilDescriptor& d) {
    return std::make_unique<DepthStencilState>(d);
}

namespace {
constexpr const char* kColorFormatOnly = "the view draws only 8-bit colour (BGRA8Unorm)";
constexpr const char* kDepthFormatOnly = "the view's depth is 32-bit float (Depth32Float) or none";
std::string unsupportedSamples(unsigned n) {
    return "the device cannot draw " + std::to_string(n) + " samples per pixel";
}
} // namespace

// Holds a pipeline to the same three rules the view's setters enforce, in this order, and returns
// the first that fails: colour only BGRA8Unorm, depth Depth32Float or none (Invalid), and a sample
// count the device says it can draw.
Result<void> Device::checkPipelineTargets(const RenderPipelineDescriptor& d) const {
    if (d.colorAttachments[0].pixelFormat != PixelFormat::BGRA8Unorm) {
        return Failure{kColorFormatOnly};
    }
    if (d.depthAttachmentPixelFormat != PixelFormat::Depth32Float &&
        d.depthAttachmentPixelFormat != PixelFormat::Invalid) {
        return Failure{kDepthFormatOnly};
    }
    if (!supportsTextureSampleCount(d.rasterSampleCount)) {
        return Failure{unsupportedSamples(d.rasterSampleCount)};
    }
    return {};
}

// Sizes the CPU copy to `length` bytes; with null `bytes` or a zero length nothing is copied into
// it.
Buffer::Buffer(const Device& device, const void* bytes, std::size_t length)
    : device_(&device), bytes_(length) {
    if (bytes != nullptr && length != 0) {
        std::memcpy(bytes_.data(), bytes, length);
    }
}

Buffer::~Buffer() = default;

// ---------------------------------------------------------------------------

View::View(Device& device, Size frameSize, const Surface& surface)
    : device_(device), target_(device.newViewTarget(surface)) {
    // Goes through the same rounding as later resizes, so the first size is held to whole pixels
    // too.
    setDrawableSize(frameSize);
}

View::~View() = default;

Result<void> View::setColorPixelFormat(PixelFormat f) {
    if (f != PixelFormat::BGRA8Unorm) {
        return Failure{kColorFormatOnly};
    }
    colorPixelFormat_ = f;
    return {};
}

Result<void> View::setDepthStencilPixelFormat(PixelFormat f) {
    if (f != PixelFormat::Depth32Float && f != PixelFormat::Invalid) {
        return Failure{kDepthFormatOnly};
    }
    depthStencilPixelFormat_ = f;
    return {};
}

Result<void> View::setSampleCount(unsigned n) {
    if (!device_.supportsTextureSampleCount(n)) {
        return Failure{unsupportedSamples(n)};
    }
    sampleCount_ = n;
    return {};
}

// Rounds each side to the nearest whole pixel and turns any side that is not positive and finite
// into 0: 1919.6 x 1080.4 becomes 1920 x 1080, and -3 or NaN becomes 0. Returns true only when the
// rounded size differs from the one held.
bool View::setDrawableSize(Size size) {
    const auto whole = [](double v) { return v > 0.0 && std::isfinite(v) ? std::round(v) : 0.0; };
    const Size rounded{whole(size.width), whole(size.height)};
    if (rounded == drawableSize_) {
        return false;
    }
    drawableSize_ = rounded;
    return true;
}

// Shows a frame only once a commit has marked one pending through PresentDrawable; a second call
// before the next such commit returns false and shows nothing. The size it records is that of the
// last pass commit() ran, which readPixels() then reads at.
bool View::present() {
    if (!framePending_) {
        return false;
    }
    framePending_ = false;
    target_->present();
    presentedSize_ = resolvedSize_;
    ++presentedFrameCount_;
    return true;
}

detail::TargetSettings View::targetSettings() const {
    // Depth is asked of the target only for Depth32Float, never for Invalid.
    return {static_cast<unsigned>(drawableSize_.width), static_cast<unsigned>(drawableSize_.height),
            sampleCount_, depthStencilPixelFormat_ == PixelFormat::Depth32Float};
}

Result<void> View::prepareTargets() {
    const detail::TargetSettings settings = targetSettings();
    // A zero side leaves nothing to draw, so there is nothing to prepare and this counts as
    // success.
    if (settings.width == 0 || settings.height == 0) {
        return {};
    }
    return target_->prepare(settings);
}

// Asks the target to prepare on every call, so currentRenderPassDescriptor() and currentDrawable()
// each fail on their own when the targets cannot be made; a hidden view, or one under 1 x 1
// pixels, has no drawable.
bool View::hasDrawable() {
    return !hidden_ && drawableSize_.width >= 1.0 && drawableSize_.height >= 1.0 &&
           target_->prepare(targetSettings()).ok();
}

const RenderPassDescriptor* View::currentRenderPassDescriptor() {
    if (!hasDrawable()) {
        return nullptr;
    }
    // The descriptor is a member rebuilt on each call, so the pointer stays valid for the view's
    // life but shows the latest settings; depth is cleared to 1.0 on every pass.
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
    // Reads the last presented frame at the size it was drawn, refusing before any present, on a
    // null buffer, or when `size` is short of width x height x 4 bytes: 1920 x 1080 needs
    // 8,294,400.
    if (presentedFrameCount_ == 0 || rgba == nullptr) {
        return false;
    }
    const auto w = static_cast<unsigned>(presentedSize_.width);
    const auto h = static_cast<unsigned>(presentedSize_.height);
    if (size < std::size_t{w} * h * 4) {
        return false;
    }
    return target_->readPixels(w, h, rgba);
}

// ---------------------------------------------------------------------------

CommandQueue::CommandQueue(const Device& device) : device_(device) {
    lastCommitted_.reserve(kReservedCommands);
}

CommandBuffer& CommandQueue::commandBuffer() {
    // The queue owns a single command buffer and clears it for each caller, so commands recorded
    // but not committed through an earlier reference are lost.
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

void CommandBuffer::record(Command c) {
    assert(status_ == Status::Recording && "command buffer already committed");
    // In release builds, where the assert is compiled out, a command after commit() is dropped
    // here instead.
    if (status_ != Status::Recording) {
        return;
    }
    commands_.push_back(c);
}

// A pass replays its resources as the device's own kind, so one from another
// device is a bug; release builds drop the command rather than misread it.
bool CommandBuffer::owns(const Device& device) const {
    assert(&device == &queue_.device_ && "a resource of another device");
    return &device == &queue_.device_;
}

RenderCommandEncoder& CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
    assert(!encoding_ && "the previous encoder has not ended");
    // BeginPass is recorded only for a pass with a view of this device; without it commit() finds
    // no pass, and the commands up to EndEncoding stay in the list but run nowhere. encoding_ is
    // set either way, so endEncoding() still pairs with this call.
    if (pass.view != nullptr && owns(pass.view->device_)) {
        record(cmd::BeginPass{pass});
    }
    encoding_ = true;
    return encoder_;
}

void CommandBuffer::presentDrawable(Drawable& drawable) {
    assert(!encoding_ && "present after endEncoding");
    record(cmd::PresentDrawable{&drawable});
}

void CommandBuffer::commit() {
    assert(!encoding_ && "commit after endEncoding");
    if (status_ != Status::Recording) {
        return;
    }
    // Commit is recorded while still Recording, since record() drops anything once the status
    // changes.
    record(cmd::Commit{});
    status_ = Status::Committed;

    const std::span<const Command> list = commands_;
    // Each BeginPass runs the commands after it up to the next EndEncoding (or the list's end),
    // and the loop resumes past that EndEncoding. For BeginPass, SetRenderPipelineState, Draw,
    // EndEncoding, PresentDrawable, Commit, the pass gets entries 1 and 2, i moves to 3, and entry
    // 4 marks the frame pending; other commands outside a pass run nothing.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const auto* begin = std::get_if<cmd::BeginPass>(&list[i])) {
            std::size_t end = i + 1;
            while (end < list.size() && !std::holds_alternative<cmd::EndEncoding>(list[end])) {
                ++end;
            }
            View& view = *begin->pass.view;
            if (view.target_->executePass(begin->pass, list.subspan(i + 1, end - i - 1))) {
                ++view.passesInPartCount_;
            }
            // Taken even when executePass() reports false, so present() and readPixels() follow
            // the size of the latest pass.
            view.resolvedSize_ = Size{double(begin->pass.width), double(begin->pass.height)};
            i = end;
        } else if (const auto* present = std::get_if<cmd::PresentDrawable>(&list[i])) {
            // Shown when the host calls View::present().
            present->drawable->view().framePending_ = true;
        }
    }
    // The queue keeps a copy of the last committed list; assign() reuses the room it reserved.
    queue_.lastCommitted_.assign(commands_.begin(), commands_.end());
    ++queue_.committedCount_;
}

void RenderCommandEncoder::setDepthStencilState(const DepthStencilState& state) {
    // Depth-stencil states are built from a descriptor alone (newDepthStencilState), so there is
    // no device to check.
    cb_.record(cmd::SetDepthStencilState{&state});
}

void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineState& state) {
    if (cb_.owns(state.device())) {
        cb_.record(cmd::SetRenderPipelineState{&state});
    }
}

void RenderCommandEncoder::setVertexBuffer(Buffer& buffer, std::size_t offset, unsigned index) {
    // The 256-byte rule is checked only by the assert; release builds record any offset.
    assert(offset % 256 == 0 && "storage buffer offsets must be 256-byte aligned");
    if (cb_.owns(buffer.device())) {
        cb_.record(cmd::SetVertexBuffer{&buffer, offset, index});
    }
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::size_t vertexStart,
                                          std::size_t vertexCount) {
    cb_.record(cmd::Draw{type, vertexStart, vertexCount});
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::size_t vertexStart,
                                          std::size_t vertexCount, std::size_t instanceCount) {
    cb_.record(cmd::DrawInstanced{type, vertexStart, vertexCount, instanceCount});
}

void RenderCommandEncoder::setDrawnTiles(const DrawnTiles& tiles, const DrawnTiles& depthTiles) {
    // Only the addresses are recorded: both grids must stay alive and unchanged until commit()
    // replays the pass.
    cb_.record(cmd::SetDrawnTiles{&tiles, &depthTiles});
}

void RenderCommandEncoder::endEncoding() {
    // Closes the span commit() hands to executePass(); without it the pass runs to the end of the
    // list.
    assert(cb_.encoding_ && "endEncoding without an encoder");
    cb_.record(cmd::EndEncoding{});
    cb_.encoding_ = false;
}

// ---------------------------------------------------------------------------

namespace {

const char* primitiveName(PrimitiveType p) {
    // Any type other than Point is named Triangle.
    return p == PrimitiveType::Point ? "Point" : "Triangle";
}

const char* pixelFormatName(PixelFormat f) {
    switch (f) {
    case PixelFormat::Invalid:
        return "Invalid";
    case PixelFormat::BGRA8Unorm:
        return "BGRA8Unorm";
    case PixelFormat::Depth32Float:
        return "Depth32Float";
    }
    // Reached only for a value outside the three named formats.
    return "?";
}

struct Describer {
    std::ostringstream& out;
    void operator()(const cmd::BeginPass& c) const {
        const RenderPassDescriptor& p = c.pass;
        out << "BeginPass{view " << p.view << ", " << p.width << "x" << p.height << ", "
            << p.sampleCount << " samples, colour " << pixelFormatName(p.colorPixelFormat)
            << ", depth " << pixelFormatName(p.depthPixelFormat) << ", clear (" << p.clearColor.red
            << ", " << p.clearColor.green << ", " << p.clearColor.blue << ", " << p.clearColor.alpha
            << "), clear depth " << p.clearDepth << "}";
    }
    void operator()(const cmd::SetDepthStencilState& c) const {
        out << "SetDepthStencilState{" << c.state << "}";
    }
    void operator()(const cmd::SetRenderPipelineState& c) const {
        out << "SetRenderPipelineState{" << c.state << "}";
    }
    void operator()(const cmd::SetVertexBuffer& c) const {
        out << "SetVertexBuffer{" << c.buffer << ", offset " << c.offset << ", index " << c.index
            << "}";
    }
    void operator()(const cmd::Draw& c) const {
        out << "Draw{" << primitiveName(c.primitive) << ", from " << c.vertexStart << ", "
            << c.vertexCount << " vertices}";
    }
    void operator()(const cmd::DrawInstanced& c) const {
        out << "DrawInstanced{" << primitiveName(c.primitive) << ", from " << c.vertexStart << ", "
            << c.vertexCount << " vertices, " << c.instanceCount << " instances}";
    }
    void operator()(const cmd::SetDrawnTiles& c) const {
        out << "SetDrawnTiles{" << c.tiles << ", depth " << c.depthTiles << "}";
    }
    void operator()(const cmd::EndEncoding&) const { out << "EndEncoding{}"; }
    void operator()(const cmd::PresentDrawable& c) const {
        out << "PresentDrawable{" << c.drawable << "}";
    }
    void operator()(const cmd::Commit&) const { out << "Commit{}"; }
};

} // namespace

// Gives one line of text per command; resources, views and drawables show as their addresses, not
// their contents.
std::string describe(const Command& command) {
    std::ostringstream out;
    std::visit(Describer{out}, command);
    return out.str();
}

} // namespace orvane::gpu
