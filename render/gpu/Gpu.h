// orvane::gpu — a small GPU layer with the concepts of a modern explicit API
// (device, queue, command buffer, render encoder, pipeline and depth states,
// buffers, a view with drawables), implemented on OpenGL 4.3 core through EGL,
// plus a recording device that touches no GPU.
//
// CALL ORDER
//   device   = createSystemDefaultDevice(options)      // once; null: no GPU
//   queue    = device->newCommandQueue()                // once
//   buffers, library, pipeline states, depth states     // once, at start-up
//   view     = View(*device, size, surface)             // once; the host resizes it
//   view.setColorPixelFormat / setDepthStencilPixelFormat / setSampleCount
//   view.prepareTargets()                               // after each resize; or
//                                                       // the first pass makes them
//   per frame:
//     CommandBuffer& cb = queue->commandBuffer();       // reset and reused
//     write per-frame data through buffer->contents()
//     pass = view.currentRenderPassDescriptor(); drawable = view.currentDrawable();
//     if either is null: return (the command buffer is dropped, nothing runs)
//     RenderCommandEncoder& enc = cb.renderCommandEncoder(*pass);
//     enc.setDepthStencilState / setRenderPipelineState / setVertexBuffer / drawPrimitives ...
//     enc.endEncoding(); cb.presentDrawable(*drawable); cb.commit();
//   then, when the host wants the frame shown:
//     view.present();                                   // swap, or mark it read back
//
// INSIDE A PASS
//   The pass clears colour to the view's clear colour and depth to 1.0, draws
//   into the view's own multisample colour and depth targets, and at the end
//   resolves the samples into the drawable. (A single-sample view on a window
//   with a depth buffer of its own, see DeviceOptions, draws straight into the
//   window instead.) A pass that names its drawn tiles (setDrawnTiles) may be
//   cleared and resolved only there. Between renderCommandEncoder and
//   endEncoding only the encoder's calls are allowed. Bindings (pipeline,
//   depth state, buffer slots) hold until replaced, within the pass. A draw
//   issued before any pipeline is set is skipped. Without a depth state a
//   draw uses the default one (compare Always, no depth writes).
//
// WHEN THINGS HAPPEN
//   Encoding only records commands into a list that lives in the queue and is
//   reused, so a warm frame allocates nothing. commit() replays the list on the
//   GPU and returns without waiting for it. A buffer's bytes are sent to the
//   GPU when a committed command buffer binds it, and only if contents() was
//   asked for since the last upload; the upload replaces the GPU copy, so what
//   was written before commit is exactly what that frame's draws read, and a
//   later frame's writes never reach an earlier frame. Call contents() in every
//   frame in which you write a buffer. A command buffer that is never committed
//   is simply dropped by the next commandBuffer().
//
// FAILURES
//   A device that cannot be made is null, with why in words when asked.
//   Everything else that can fail returns a Result (base/Result.h): a library
//   or pipeline that fails to build gives the compiler's or linker's own log,
//   a view setting the device cannot honour is refused with the reason and
//   the old setting kept. Nothing throws. Misuse is a bug, asserted in debug
//   builds: the call order, or a resource of another device in a pass.
//   Destructors release GPU objects and never fail. Objects keep their
//   device's GL context alive, so they may outlive the Device object.
//
// SHADERS
//   A library is one GLSL 4.30 core source without a #version line. It is
//   compiled once per stage with ORVANE_VERTEX or ORVANE_FRAGMENT defined;
//   guard stage-only declarations with them. Functions are `void name()`; a
//   vertex function reads its records from shader storage blocks (std430)
//   whose binding is the slot given to setVertexBuffer, by gl_VertexID and
//   gl_InstanceID; there are no vertex attributes. Points size themselves
//   through gl_PointSize. Clip space is OpenGL's (z from -w to w).
//   The driver's compiler is not safe against every source (a few hundred
//   bytes can make it take gigabytes, minutes or its stack, or divide in a
//   way that kills the process), and this layer does not judge sources: it
//   compiles what it is given. Keeping hostile sources from it is the
//   caller's business (the program tries any source but its own shipped one
//   in a child process first).
//
// NOT DONE HERE
//   Windows, events, display connections, resizing policy, error handlers and
//   the moment a frame is shown belong to the host: it opens the display and
//   names it in EGL's terms (DeviceOptions), creates the window (with the
//   device's nativeVisualId() where its windows have visuals), hands it to
//   the view as a Surface, tells the view its size, keeps both alive for the
//   view's life and calls View::present() after each frame it wants shown.
//   The layer names no window system. Everything runs on the thread that made the device, except
//   the driver's shader compiler and linker: newLibrary and
//   newRenderPipelineState hand the context to a thread with a large stack
//   for them and take it back before they return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Result.h"
#include "render/gpu/DrawnTiles.h"
#include "render/gpu/Surface.h"

namespace orvane::gpu {

// The enums below are the layer's own: their values mean nothing to any GPU
// API, and each device maps them to its API's values itself.

// The formats the view's targets come in: 8-bit normalised colour (the byte
// order in memory is the layer's business; readPixels gives RGBA), and 32-bit
// float depth or none.
enum class PixelFormat { Invalid, BGRA8Unorm, Depth32Float };
enum class PrimitiveType { Point, Triangle };
enum class CompareFunction {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};
// Blending always adds: colour = source * sourceFactor + destination * destinationFactor.
enum class BlendFactor { Zero, One, SourceAlpha, OneMinusSourceAlpha };

struct ClearColor {
    double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
    friend bool operator==(const ClearColor&, const ClearColor&) = default;
};

struct Size {
    double width = 0.0, height = 0.0;
    friend bool operator==(const Size&, const Size&) = default;
};

class Device;
class CommandQueue;
class CommandBuffer;
class RenderCommandEncoder;
class View;

namespace detail {
class ViewTarget; // what a view draws into; one kind per device kind
struct TargetSettings;
} // namespace detail

// ---------------------------------------------------------------------------
// Device

// How to reach the display, in EGL's own terms: `eglPlatform` is the EGL
// platform the display belongs to (an EGL_PLATFORM_* value of the EGL
// registry, as eglGetPlatformDisplay takes it) and `nativeDisplay` the
// platform's own display handle. A null display (or platform 0) makes a
// headless device (EGL surfaceless), which draws offscreen only. The display
// must outlive the device.
//
// windowDepthBuffer: window surfaces get a depth buffer of their own (24 bits
// or more, where the display offers one). A view with one sample per pixel and
// a depth format then draws straight into its window, with no targets of its
// own and no copy of each frame into the window. A view with more samples
// draws into its own targets either way, so only ask for it with one.
struct DeviceOptions {
    unsigned eglPlatform = 0;
    void* nativeDisplay = nullptr;
    bool windowDepthBuffer = false;
};

class Buffer;
class Library;
class Function;
class RenderPipelineState;
class DepthStencilState;
struct RenderPipelineDescriptor;
struct DepthStencilDescriptor;

class Device {
  public:
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::unique_ptr<CommandQueue> newCommandQueue();
    // A buffer holding a copy of `length` bytes (zeros where `bytes` is null).
    virtual std::unique_ptr<Buffer> newBuffer(const void* bytes, std::size_t length) = 0;
    // A buffer whose first contents are unspecified and never read.
    virtual std::unique_ptr<Buffer> newBuffer(std::size_t length) = 0;
    // The compiled source, or the compiler's log when it does not compile.
    virtual Result<std::unique_ptr<Library>> newLibrary(std::string_view source) = 0;
    // The pipeline, or the compiler's or linker's log when it cannot be built
    // (for instance a function name the library lacks), or why the device
    // cannot draw with its formats or sample count.
    virtual Result<std::unique_ptr<RenderPipelineState>>
    newRenderPipelineState(const RenderPipelineDescriptor&) = 0;
    std::unique_ptr<DepthStencilState> newDepthStencilState(const DepthStencilDescriptor&);
    // Whether a view can draw with `count` samples per pixel into its colour
    // and depth targets, in both of their formats. 1 (no multisampling)
    // always can. View::setSampleCount and pipelines accept exactly these.
    virtual bool supportsTextureSampleCount(unsigned count) const = 0;
    // The native visual of the configuration windows are drawn with
    // (EGL_NATIVE_VISUAL_ID): on a window system whose windows have a visual
    // fixed when they are made, the one to make them with. 0 where there is
    // none (headless, the recording device, window systems without visuals).
    virtual unsigned long nativeVisualId() const noexcept { return 0; }

  protected:
    Device() = default;
    // A pipeline promises colour and depth formats and a sample count:
    // refuses those that no view of this device can make.
    Result<void> checkPipelineTargets(const RenderPipelineDescriptor& d) const;

  private:
    friend class View;
    virtual std::unique_ptr<detail::ViewTarget> newViewTarget(const Surface& surface) = 0;
};

// The system default device: an EGL display and an OpenGL 4.3 core context,
// made current on the calling thread. Null when there is no EGL display, no
// suitable config or no 4.3 core context, or when the address-space limit is
// below what the driver needs (it would crash); whatever was made is
// released. Then `whyNot`, when given, says why in a sentence that ends with
// what to install or change.
std::unique_ptr<Device> createSystemDefaultDevice(const DeviceOptions& options = {},
                                                  std::string* whyNot = nullptr);

// A device that records commands and touches no GPU. Libraries always build;
// a pipeline fails when a function name does not appear in its library's text
// as "void name(". It supports 1, 2, 4 and 8 samples per pixel and targets of
// up to 16384x16384 pixels. Views from it have drawables but no pixels.
std::unique_ptr<Device> createRecordingDevice();

// ---------------------------------------------------------------------------
// Resources

class Buffer {
  public:
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // The CPU copy of the bytes (16-byte aligned). Asking for it marks the
    // buffer for upload at the next commit that binds it.
    void* contents() noexcept {
        dirty_ = true;
        return bytes_.data();
    }
    std::size_t length() const noexcept { return bytes_.size(); }
    const Device& device() const noexcept { return *device_; }

  protected:
    Buffer(const Device& device, const void* bytes, std::size_t length);
    const Device* device_;
    bool dirty_ = false;
    std::vector<std::byte> bytes_;
};

// A shader function of a library, by name. It is only a name until a pipeline
// uses it; it keeps its library alive.
class Function {
  public:
    virtual ~Function();
    const std::string& name() const noexcept { return name_; }
    const Device& device() const noexcept { return *device_; }

  protected:
    Function(const Device& device, std::string_view name) : device_(&device), name_(name) {}

  private:
    const Device* device_;
    std::string name_;
};

class Library {
  public:
    virtual ~Library();
    // Always answers; a name the source lacks fails the pipeline that uses it.
    virtual std::shared_ptr<Function> newFunction(std::string_view name) = 0;

  protected:
    Library() = default;
};

struct RenderPipelineColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::Invalid;
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = BlendFactor::One;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::One;
    BlendFactor destinationRGBBlendFactor = BlendFactor::Zero;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::Zero;
    friend bool operator==(const RenderPipelineColorAttachmentDescriptor&,
                           const RenderPipelineColorAttachmentDescriptor&) = default;
};

// A plain value: a copy keeps every setting and is independent of the
// original (the functions themselves are shared, as they are immutable).
struct RenderPipelineDescriptor {
    std::shared_ptr<Function> vertexFunction;
    std::shared_ptr<Function> fragmentFunction;
    RenderPipelineColorAttachmentDescriptor colorAttachments[1];
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Invalid;
    unsigned rasterSampleCount = 1;
};

class RenderPipelineState {
  public:
    virtual ~RenderPipelineState();
    const RenderPipelineDescriptor& descriptor() const noexcept { return descriptor_; }
    const Device& device() const noexcept { return *device_; }

  protected:
    RenderPipelineState(const Device& device, const RenderPipelineDescriptor& d)
        : device_(&device), descriptor_(d) {}

  private:
    const Device* device_;
    RenderPipelineDescriptor descriptor_;
};

struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::Always;
    bool depthWriteEnabled = false;
};

// Fixed at creation.
class DepthStencilState {
  public:
    explicit DepthStencilState(const DepthStencilDescriptor& d) : d_(d) {}
    CompareFunction depthCompareFunction() const noexcept { return d_.depthCompareFunction; }
    bool depthWriteEnabled() const noexcept { return d_.depthWriteEnabled; }

  private:
    DepthStencilDescriptor d_;
};

// ---------------------------------------------------------------------------
// View, render pass and drawable

// What a pass draws into, filled in by the view. Colour is cleared to
// clearColor and depth to clearDepth; samples resolve into the drawable.
struct RenderPassDescriptor {
    View* view = nullptr;
    unsigned width = 0, height = 0; // pixels
    unsigned sampleCount = 1;
    PixelFormat colorPixelFormat = PixelFormat::Invalid;
    PixelFormat depthPixelFormat = PixelFormat::Invalid;
    ClearColor clearColor;
    double clearDepth = 1.0;
    friend bool operator==(const RenderPassDescriptor&, const RenderPassDescriptor&) = default;
};

// The surface a frame is presented to; owned by its view.
class Drawable {
  public:
    View& view() const noexcept { return *view_; }

  private:
    friend class View;
    explicit Drawable(View& v) : view_(&v) {}
    View* view_;
};

class View {
  public:
    // surface: the window to draw into, on the display the device was made
    // for, or Offscreen for a drawable that readPixels reads back. A window
    // given to a device made without a display gets no drawing surface
    // (prepareTargets says so). frameSize is in pixels and becomes
    // the drawable size.
    View(Device& device, Size frameSize, const Surface& surface = Offscreen{});
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Size drawableSize() const noexcept { return drawableSize_; }
    // Stores the size (rounded to whole pixels); true when it changed. A
    // window surface follows its window by itself; the host calls this when
    // the window is resized.
    bool setDrawableSize(Size size);

    // The view has no timer of its own: it draws what is committed to it and
    // shows it when present() is called. Settings it cannot make are refused with the reason, and
    // the old one stays: colour is always BGRA8Unorm, depth is Depth32Float or none (Invalid), and
    // the sample count is one the device supports.
    PixelFormat colorPixelFormat() const noexcept { return colorPixelFormat_; }
    Result<void> setColorPixelFormat(PixelFormat f);
    PixelFormat depthStencilPixelFormat() const noexcept { return depthStencilPixelFormat_; }
    Result<void> setDepthStencilPixelFormat(PixelFormat f);
    unsigned sampleCount() const noexcept { return sampleCount_; }
    Result<void> setSampleCount(unsigned n);
    ClearColor clearColor() const noexcept { return clearColor_; }
    void setClearColor(ClearColor c) noexcept { clearColor_ = c; }
    // A hidden view has no drawable (nothing is presented); the host should
    // also unmap its window.
    bool isHidden() const noexcept { return hidden_; }
    void setHidden(bool h) noexcept { hidden_ = h; }

    // Shows the frame that the last committed command buffer drew and
    // presented into this view's drawable: swaps it onto the window, or makes
    // it the one readPixels reads. False, and nothing happens, when no frame
    // waits (none was committed since the last present).
    bool present();

    // Makes the view's multisample colour and depth targets (and what they
    // resolve into) for the current size, depth format and sample count now,
    // or says why they cannot be made (a single-sample view that draws
    // straight into a window with a depth buffer has none to make, but the
    // size and the window surface are still checked): beyond the device's largest size, out
    // of its memory, a window surface that cannot be made. Otherwise the
    // first pass makes them. Targets already made for these settings are
    // kept; a failure is remembered for them and not tried again until a
    // setting changes. A zero-sized drawable needs no targets.
    Result<void> prepareTargets();

    // Null when the drawable is zero-sized, the view is hidden, or its
    // targets cannot be made (see prepareTargets). Valid until the next call.
    const RenderPassDescriptor* currentRenderPassDescriptor();
    Drawable* currentDrawable();

    // Offscreen views: the last presented frame as tightly packed RGBA bytes,
    // top row first, into rgba[size] with size at least width*height*4 of
    // presentedSize(). False if nothing was presented yet, the buffer is too
    // small, or the view draws into a window.
    bool readPixels(std::uint8_t* rgba, std::size_t size) const;
    Size presentedSize() const noexcept { return presentedSize_; }
    std::uint64_t presentedFrameCount() const noexcept { return presentedFrameCount_; }
    // For tests and counters: how many of the passes committed to this view
    // were done only in the tiles they named (see DrawnTiles).
    std::uint64_t passesInPartCount() const noexcept { return passesInPartCount_; }

  private:
    friend class CommandBuffer;
    bool hasDrawable();
    detail::TargetSettings targetSettings() const;

    Device& device_;
    std::unique_ptr<detail::ViewTarget> target_;
    Size drawableSize_;
    PixelFormat colorPixelFormat_ = PixelFormat::BGRA8Unorm;
    PixelFormat depthStencilPixelFormat_ = PixelFormat::Invalid;
    unsigned sampleCount_ = 1;
    ClearColor clearColor_{0.0, 0.0, 0.0, 1.0};
    bool hidden_ = false;
    RenderPassDescriptor pass_;
    Drawable drawable_{*this};
    Size resolvedSize_;
    bool framePending_ = false; // committed to the drawable, not yet presented
    Size presentedSize_;
    std::uint64_t presentedFrameCount_ = 0;
    std::uint64_t passesInPartCount_ = 0;
};

// ---------------------------------------------------------------------------
// Commands

// One recorded command per encoder or command-buffer call, holding that
// call's arguments; two lists compare equal exactly when they encode the same.
// Tests build the lists they expect from these same records.
namespace cmd {
struct BeginPass { // renderCommandEncoder
    RenderPassDescriptor pass;
    friend bool operator==(const BeginPass&, const BeginPass&) = default;
};
struct SetDepthStencilState {
    const DepthStencilState* state = nullptr;
    friend bool operator==(const SetDepthStencilState&, const SetDepthStencilState&) = default;
};
struct SetRenderPipelineState {
    const RenderPipelineState* state = nullptr;
    friend bool operator==(const SetRenderPipelineState&, const SetRenderPipelineState&) = default;
};
struct SetVertexBuffer {
    Buffer* buffer = nullptr;
    std::size_t offset = 0;
    unsigned index = 0;
    friend bool operator==(const SetVertexBuffer&, const SetVertexBuffer&) = default;
};
struct Draw {
    PrimitiveType primitive = PrimitiveType::Point;
    std::size_t vertexStart = 0;
    std::size_t vertexCount = 0;
    friend bool operator==(const Draw&, const Draw&) = default;
};
struct DrawInstanced {
    PrimitiveType primitive = PrimitiveType::Point;
    std::size_t vertexStart = 0;
    std::size_t vertexCount = 0;
    std::size_t instanceCount = 0;
    friend bool operator==(const DrawInstanced&, const DrawInstanced&) = default;
};
// The tiles the pass's draws can touch, and among them those where they can
// write depth; see DrawnTiles. Read when the pass runs, so the tiles must
// stay as they are until the commit.
struct SetDrawnTiles {
    const DrawnTiles* tiles = nullptr;
    const DrawnTiles* depthTiles = nullptr;
    friend bool operator==(const SetDrawnTiles&, const SetDrawnTiles&) = default;
};
struct EndEncoding {
    friend bool operator==(const EndEncoding&, const EndEncoding&) = default;
};
struct PresentDrawable {
    Drawable* drawable = nullptr;
    friend bool operator==(const PresentDrawable&, const PresentDrawable&) = default;
};
struct Commit {
    friend bool operator==(const Commit&, const Commit&) = default;
};
} // namespace cmd

using Command =
    std::variant<cmd::BeginPass, cmd::SetDepthStencilState, cmd::SetRenderPipelineState,
                 cmd::SetVertexBuffer, cmd::Draw, cmd::DrawInstanced, cmd::SetDrawnTiles,
                 cmd::EndEncoding, cmd::PresentDrawable, cmd::Commit>;

// One line naming the command and its arguments, for test failures and logs.
std::string describe(const Command& command);

class RenderCommandEncoder {
  public:
    void setDepthStencilState(const DepthStencilState& state);
    void setRenderPipelineState(const RenderPipelineState& state);
    // The buffer is bound from `offset` to its end at shader storage binding
    // `index`. A nonzero offset must be a multiple of 256.
    void setVertexBuffer(Buffer& buffer, std::size_t offset, unsigned index);
    void drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount);
    // instanceCount 0 draws nothing.
    void drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount,
                        std::size_t instanceCount);
    // Promises that the pass's draws touch no pixel outside `tiles` (of the
    // pass's size) and write depth nowhere outside `depthTiles`, which lie
    // within them. The view may then leave the rest of its targets alone.
    void setDrawnTiles(const DrawnTiles& tiles, const DrawnTiles& depthTiles);
    void endEncoding();

  private:
    friend class CommandBuffer;
    explicit RenderCommandEncoder(CommandBuffer& cb) : cb_(cb) {}
    CommandBuffer& cb_;
};

class CommandBuffer {
  public:
    enum class Status { Recording, Committed };

    RenderCommandEncoder& renderCommandEncoder(const RenderPassDescriptor& pass);
    // The drawable gets the pass's frame: after the commit it waits there
    // until the host calls View::present().
    void presentDrawable(Drawable& drawable);
    // Runs the recorded commands on the GPU; does not wait for them.
    void commit();

    Status status() const noexcept { return status_; }
    std::span<const Command> commands() const noexcept { return commands_; }

  private:
    friend class CommandQueue;
    friend class RenderCommandEncoder;
    explicit CommandBuffer(CommandQueue& queue);
    CommandBuffer(const CommandBuffer&) = delete;
    void record(Command c);
    bool owns(const Device& device) const;
    void reset();

    CommandQueue& queue_;
    RenderCommandEncoder encoder_{*this};
    std::vector<Command> commands_;
    Status status_ = Status::Recording;
    bool encoding_ = false;
};

class CommandQueue {
  public:
    // The queue's command buffer, reset: whatever it held and was not
    // committed is dropped.
    CommandBuffer& commandBuffer();

    // For tests and counters: the commands of the last committed command
    // buffer (ending with Commit) and how many were committed in all.
    std::span<const Command> lastCommittedCommands() const noexcept { return lastCommitted_; }
    std::uint64_t committedCount() const noexcept { return committedCount_; }

  private:
    friend class Device;
    friend class CommandBuffer;
    friend class RenderCommandEncoder;
    explicit CommandQueue(const Device& device);

    const Device& device_;
    CommandQueue(const CommandQueue&) = delete;

    CommandBuffer buffer_{*this};
    std::vector<Command> lastCommitted_;
    std::uint64_t committedCount_ = 0;
};

} // namespace orvane::gpu
