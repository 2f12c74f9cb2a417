// One plug-in instance bound to an ARA document: the extension record handed to the host, its
// region lists, the render cell the audio thread plays from, and the editor's view of the
// document. Bound instances know their controller by its serial number, so a controller freed
// and another made at the same address are never confused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_ara/abi.h"
#include "zandrel_vocrest_ara/doc_state.h"
#include "zandrel_vocrest_engine/hazard_cell.h"

namespace zandrel_vocrest_ara {

class DocumentController;

struct Extension {
    abi::PlugInExtensionInstance instance{};   // first: the host's view of the record
    DocumentController* controller = nullptr;  // valid only while `serial` is registered
    std::uint64_t serial = 0;
    std::shared_ptr<DocState> doc;             // keeps the state alive for the audio thread's cell
    std::mutex playback_lock;
    std::vector<abi::Ref> playback_regions;
    std::mutex editor_lock;
    std::vector<abi::Ref> editor_regions;
    zandrel_vocrest_engine::HazardCell<ExtRender> rendered;
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> playing_blocks{0};
    std::atomic<std::uint64_t> written_blocks{0};
    std::atomic<double> host_rate{0.0};
    std::uint32_t roles = 0;
};

namespace extension {

/// bindToDocumentControllerWithRoles / bind_to_document_controller: null when the controller
/// is not a live one of ours.
Extension* bind(abi::DocumentControllerRef controller, abi::PlugInInstanceRoleFlags roles) noexcept;
/// Releases the binding; null is ignored.
void unbind(Extension* extension) noexcept;

}  // namespace extension

namespace render {

/// The audio thread's renderer of one bound instance: fills `outputs` (each of the first
/// channel's length) from the instance's published regions at `position`. No lock, no
/// allocation.
void process(Extension& extension, std::span<float* const> outputs, std::size_t frames, std::int64_t position,
             bool playing, double host_rate) noexcept;
/// The instance's sample rate; a change republishes at once and asks for a render.
void set_host_rate(Extension* extension, double rate) noexcept;
void trace_instance_stats(Extension& extension, std::string_view where) noexcept;
void trace_process_stats(std::string_view where) noexcept;
void trace_unbound(const void* instance, std::string_view where) noexcept;

}  // namespace render

/// The document an instance's editor window works on.
struct AraEditor {
    std::shared_ptr<DocState> doc;
    std::uint64_t serial = 0;

    /// None for a null extension or a controller that is gone.
    static std::optional<AraEditor> of(const Extension* extension);
    /// The editor changed the document: tell the host at its next poll and render again.
    void edited() const;
    void republish() const;
    bool wait_idle(std::chrono::milliseconds timeout) const;
};

}  // namespace zandrel_vocrest_ara
