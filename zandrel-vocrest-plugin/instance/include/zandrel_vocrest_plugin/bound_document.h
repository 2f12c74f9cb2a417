// A shared document an instance can be bound to (an ARA document controller's), as the
// instance and its editor see it. The document's own library fills these in; the instance
// knows only this face of it, so it stands below every document it may be bound to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_engine/debug_mutex.h"

namespace zandrel_vocrest_plugin {

/// A document the editor edits in place of its instance's session: the bound document's
/// session and a way to report an edit.
class EditedDocument {
public:
    virtual ~EditedDocument() = default;
    /// The document's session behind its own mutex (not the instance's).
    virtual zandrel_vocrest_engine::Guarded<zandrel_vocrest_commands::Session>& session() = 0;
    /// The editor changed the document: mark it edited and have it rendered again.
    virtual void edited() = 0;
};

/// One instance's binding to a shared document. Made once on the host's main thread and
/// released with the instance; `render` runs on the audio thread and neither locks nor
/// allocates. Releasing it unbinds the instance.
class BoundDocument {
public:
    virtual ~BoundDocument() = default;
    /// The record the host receives for its binding call.
    virtual const void* host_record() const noexcept = 0;
    /// True when the binding holds the playback-renderer role: the document fills the output.
    virtual bool renders_playback() const noexcept = 0;
    /// Fills `outputs` (`frames` samples each; null channels are skipped) from the document's
    /// regions at host position `position`.
    virtual void render(std::span<float* const> outputs, std::size_t frames, std::int64_t position, bool playing,
                        double host_rate) noexcept = 0;
    /// The instance's sample rate.
    virtual void set_host_rate(double rate) noexcept = 0;
    /// The document the instance's editor works on; null once the document is gone.
    virtual std::shared_ptr<EditedDocument> edited_document() const = 0;
    /// Traces the binding's and the process's render counters at `where`.
    virtual void trace_stats(std::string_view where) noexcept = 0;
};

/// How an instance reaches the shared documents of its library: both functions come from the
/// document's library and never throw.
struct DocumentBinder {
    /// Binds to `controller` with `roles`; null when it is not a live controller of ours.
    std::unique_ptr<BoundDocument> (*bind)(void* controller, std::int32_t roles) noexcept;
    /// Traces an unbound instance's state at `where`.
    void (*trace_unbound)(const void* instance, std::string_view where) noexcept;
};

}  // namespace zandrel_vocrest_plugin
