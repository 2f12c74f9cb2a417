/*
 * Presents a bound ARA extension to the plug-in through its format-neutral document interface. The
 * binder's function binds the controller, wraps the resulting extension in an object and returns
 * that; its calls then go on to the render and editor code. The wrapper owns the binding and
 * releases it on destruction, so the host's record is usable only while the wrapper lives.
 */
#include "zandrel_vocrest_ara/binder.h"

#include "zandrel_vocrest_ara/editor_document.h"
#include "zandrel_vocrest_ara/extension.h"

namespace zandrel_vocrest_ara {

namespace {

// Not copyable, because two copies would each unbind the same extension. bind constructs it only
// with a non-null extension, so the members dereference it unchecked.
class BoundAraDocument final : public zandrel_vocrest_plugin::BoundDocument {
public:
    explicit BoundAraDocument(Extension* extension) : extension_(extension) {}
    ~BoundAraDocument() override { extension::unbind(extension_); }
    BoundAraDocument(const BoundAraDocument&) = delete;
    BoundAraDocument& operator=(const BoundAraDocument&) = delete;

    const void* host_record() const noexcept override { return &extension_->instance; }
    // Depends on the roles given at binding: an instance bound only for editing answers false.
    bool renders_playback() const noexcept override { return (extension_->roles & abi::kPlaybackRendererRole) != 0; }
    void render(std::span<float* const> outputs, std::size_t frames, std::int64_t position, bool playing,
                double host_rate) noexcept override {
        render::process(*extension_, outputs, frames, position, playing, host_rate);
    }
    void set_host_rate(double rate) noexcept override { render::set_host_rate(extension_, rate); }
    std::shared_ptr<zandrel_vocrest_plugin::EditedDocument> edited_document() const override {
        return editor_document(extension_);
    }
    void trace_stats(std::string_view where) noexcept override {
        render::trace_instance_stats(*extension_, where);
        render::trace_process_stats(where);
    }

private:
    Extension* extension_;
};

std::unique_ptr<zandrel_vocrest_plugin::BoundDocument> bind(void* controller, std::int32_t roles) noexcept {
    Extension* bound = extension::bind(static_cast<abi::DocumentControllerRef>(controller), roles);
    if (bound == nullptr) return nullptr;
    // bind is noexcept, so a failed allocation has to be caught here. No wrapper exists then to
    // release the binding, which is why it is undone by hand.
    try {
        return std::make_unique<BoundAraDocument>(bound);
    } catch (...) {
        extension::unbind(bound);
        return nullptr;
    }
}

const zandrel_vocrest_plugin::DocumentBinder binder{bind, render::trace_unbound};

}  // namespace

const zandrel_vocrest_plugin::DocumentBinder& document_binder() noexcept { return binder; }

}  // namespace zandrel_vocrest_ara
