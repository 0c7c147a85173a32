// A device that touches no GPU: resources are their CPU side only, passes are
// recorded and replayed into nothing, so tests can read what a frame encoded.
#include "render/gpu/Gpu.h"
#include "render/gpu/ViewTarget.h"

#include <string>

namespace orvane::gpu {

namespace {

class RecordingBuffer final : public Buffer {
  public:
    RecordingBuffer(const void* bytes, std::size_t length) : Buffer(bytes, length) {}
};

class RecordingFunction final : public Function {
  public:
    RecordingFunction(std::string_view name, std::shared_ptr<const std::string> source)
        : Function(name), source_(std::move(source)) {}
    bool isDefined() const { return source_->find("void " + name() + "(") != std::string::npos; }

  private:
    std::shared_ptr<const std::string> source_;
};

class RecordingLibrary final : public Library {
  public:
    explicit RecordingLibrary(std::string_view source)
        : source_(std::make_shared<const std::string>(source)) {}
    std::shared_ptr<Function> newFunction(std::string_view name) override {
        return std::make_shared<RecordingFunction>(name, source_);
    }

  private:
    std::shared_ptr<const std::string> source_;
};

class RecordingPipelineState final : public RenderPipelineState {
  public:
    explicit RecordingPipelineState(const RenderPipelineDescriptor& d) : RenderPipelineState(d) {}
};

class RecordingViewTarget final : public detail::ViewTarget {
  public:
    bool canPresent() const override { return true; }
    void executePass(const RenderPassDescriptor&, std::span<const Command>) override {}
    void present() override {}
    bool readPixels(unsigned, unsigned, std::uint8_t*) const override { return false; }
};

class RecordingDevice final : public Device {
  public:
    std::unique_ptr<Buffer> newBuffer(const void* bytes, std::size_t length) override {
        return std::make_unique<RecordingBuffer>(bytes, length);
    }
    std::unique_ptr<Buffer> newBuffer(std::size_t length) override {
        return std::make_unique<RecordingBuffer>(nullptr, length);
    }
    std::unique_ptr<Library> newLibrary(std::string_view source, std::string&) override {
        return std::make_unique<RecordingLibrary>(source);
    }
    std::unique_ptr<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& d,
                                                                std::string& error) override {
        for (const auto& f : {d.vertexFunction, d.fragmentFunction}) {
            const auto* function = dynamic_cast<const RecordingFunction*>(f.get());
            if (function == nullptr) {
                error = "the pipeline lacks a function of this device";
                return nullptr;
            }
            if (!function->isDefined()) {
                error = "function '" + function->name() + "' is not defined in the library";
                return nullptr;
            }
        }
        return std::make_unique<RecordingPipelineState>(d);
    }
    unsigned long nativeVisualId() const override { return 0; }
    bool supportsTextureSampleCount(unsigned count) const override {
        return count == 1 || count == 2 || count == 4 || count == 8;
    }

  private:
    std::unique_ptr<detail::ViewTarget> newViewTarget(unsigned long) override {
        return std::make_unique<RecordingViewTarget>();
    }
};

} // namespace

std::unique_ptr<Device> createRecordingDevice() {
    return std::make_unique<RecordingDevice>();
}

} // namespace orvane::gpu
