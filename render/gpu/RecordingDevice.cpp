// A device that touches no GPU: resources are their CPU side only, passes are
// recorded and replayed into nothing, so tests can read what a frame encoded.
#include "render/gpu/Gpu.h"
#include "render/gpu/ViewTarget.h"

#include <string>

namespace orvane::gpu {

namespace {

class RecordingBuffer final : public Buffer {
  public:
    RecordingBuffer(const Device& device, const void* bytes, std::size_t length)
        : Buffer(device, bytes, length) {}
};

class RecordingFunction final : public Function {
  public:
    RecordingFunction(const Device& device, std::string_view name,
                      std::shared_ptr<const std::string> source)
        : Function(device, name), source_(std::move(source)) {}
    // Counts the function as defined only when the library text holds "void ", its name and "("
    // written exactly so: for the name main, "void main()" matches, while "vec4 main(" or "void
    // main(" with two spaces does not.
    bool isDefined() const { return source_->find("void " + name() + "(") != std::string::npos; }

  private:
    // Shared with the library and every function it made, so the text lives as long as any of
    // them.
    std::shared_ptr<const std::string> source_;
};

class RecordingLibrary final : public Library {
  public:
    RecordingLibrary(const Device& device, std::string_view source)
        : device_(device), source_(std::make_shared<const std::string>(source)) {}
    // Makes a function for any name without looking at it; whether the name is defined is only
    // asked when a pipeline is built from the function.
    std::shared_ptr<Function> newFunction(std::string_view name) override {
        return std::make_shared<RecordingFunction>(device_, name, source_);
    }

  private:
    // Kept by reference, so the device must outlive the library.
    const Device& device_;
    std::shared_ptr<const std::string> source_;
};

class RecordingPipelineState final : public RenderPipelineState {
  public:
    RecordingPipelineState(const Device& device, const RenderPipelineDescriptor& d)
        : RenderPipelineState(device, d) {}
};

// As large as the targets of a common GPU may be.
constexpr unsigned kRecordingMaxTargetSize = 16384;

class RecordingViewTarget final : public detail::ViewTarget {
  public:
    Result<void> prepare(const detail::TargetSettings& s) override {
        // Either side above 16384 fails; 16384 itself passes.
        if (s.width > kRecordingMaxTargetSize || s.height > kRecordingMaxTargetSize) {
            return Failure{"the device draws at most 16384x16384 pixels"};
        }
        return {};
    }
    // Runs nothing and returns false for every pass; readPixels likewise returns false without
    // writing through the pointer.
    bool executePass(const RenderPassDescriptor&, std::span<const Command>) override {
        return false;
    }
    void present() override {}
    bool readPixels(unsigned, unsigned, std::uint8_t*) const override { return false; }
};

class RecordingDevice final : public Device {
  public:
    std::unique_ptr<Buffer> newBuffer(const void* bytes, std::size_t length) override {
        return std::make_unique<RecordingBuffer>(*this, bytes, length);
    }
    std::unique_ptr<Buffer> newBuffer(std::size_t length) override {
        // Passes no bytes, only the length.
        return std::make_unique<RecordingBuffer>(*this, nullptr, length);
    }
    Result<std::unique_ptr<Library>> newLibrary(std::string_view source) override {
        return std::make_unique<RecordingLibrary>(*this, source);
    }
    Result<std::unique_ptr<RenderPipelineState>>
    newRenderPipelineState(const RenderPipelineDescriptor& d) override {
        for (const auto& f : {d.vertexFunction, d.fragmentFunction}) {
            // A missing function, or one made by another device, fails here; this check is what
            // lets the static_cast below assume a RecordingFunction.
            if (!f || &f->device() != this) {
                return Failure{"the pipeline lacks a function of this device"};
            }
            // Functions of this device are all RecordingFunctions.
            if (!static_cast<const RecordingFunction&>(*f).isDefined()) {
                return Failure{"function '" + f->name() + "' is not defined in the library"};
            }
        }
        // Target checks run only once both functions pass, and their failure is returned
        // unchanged.
        if (Result<void> targets = checkPipelineTargets(d); !targets) {
            return targets.failure();
        }
        return std::make_unique<RecordingPipelineState>(*this, d);
    }
    bool supportsTextureSampleCount(unsigned count) const override {
        // Only these four counts; 3 or 16, for example, are refused.
        return count == 1 || count == 2 || count == 4 || count == 8;
    }

  private:
    std::unique_ptr<detail::ViewTarget> newViewTarget(const Surface&) override {
        return std::make_unique<RecordingViewTarget>();
    }
};

} // namespace

std::unique_ptr<Device> createRecordingDevice() {
    return std::make_unique<RecordingDevice>();
}

} // namespace orvane::gpu
