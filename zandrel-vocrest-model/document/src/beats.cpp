/*
 * Holds a beat-tracking result that may still be on its way from another thread, and gives it a
 * text and a JSON form. A cell has no state at all, is filled at once, or wraps a future that the
 * first reader in need of the value collects. That reader waits inside a run-once guard, while the
 * two queries that must not block look at an atomic flag alone. Reading JSON gives resolved cells;
 * writing it, comparing and printing may wait for the job.
 */
#include "zandrel_vocrest_model/beats.h"

#include <sstream>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_model {

namespace {

template <typename T>
void append_list(std::ostringstream& out, const std::vector<T>& values) {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
    out << ']';
}

}  // namespace

std::string debug_string(const Beats& beats) {
    std::ostringstream out;
    out << "Beats { beats: ";
    append_list(out, beats.beats);
    out << ", downbeats: ";
    append_list(out, beats.downbeats);
    out << ", confidence: " << beats.confidence << ", tracker: \"" << beats.tracker
        << "\", tracker_note: \"" << beats.tracker_note << "\" }";
    return out.str();
}

// Passing nullopt still gives a resolved cell: as_ref then returns null without waiting.
BeatsCell BeatsCell::ready(std::optional<Beats> beats) {
    BeatsCell cell;
    cell.inner_ = std::make_shared<Inner>();
    cell.inner_->value = std::move(beats);
    // Mark the run-once cell as done so that no resolver ever looks at the (empty) job.
    std::call_once(cell.inner_->once, [] {});
    // Stored after the value and with release order, so a reader that sees the flag set also sees
    // the value.
    cell.inner_->resolved.store(true, std::memory_order_release);
    return cell;
}

BeatsCell BeatsCell::pending(std::future<std::optional<Beats>> job) {
    BeatsCell cell;
    cell.inner_ = std::make_shared<Inner>();
    cell.inner_->job.emplace(std::move(job));
    return cell;
}

// The first caller on an unresolved cell collects the job, callers arriving meanwhile block in
// call_once, and later ones skip both by the flag. The pointer leads into the shared state, so it
// must not outlive the cells that hold that state.
const Beats* BeatsCell::as_ref() const {
    if (!inner_) return nullptr;
    Inner& inner = *inner_;
    if (!inner.resolved.load(std::memory_order_acquire)) {
        std::call_once(inner.once, [&inner] {
            std::optional<std::future<std::optional<Beats>>> job;
            {
                // Held only while the receiving end is taken out, never while waiting.
                std::lock_guard lock(inner.job_mutex);
                job.swap(inner.job);
            }
            // Calling get on a future without a state is undefined, so such a job counts as no
            // beats.
            if (job && job->valid()) {
                try {
                    inner.value = job->get();
                } catch (...) {
                    // The detection thread ended without sending: no beats.
                    inner.value.reset();
                }
            }
            // Reached after a failed job too: the cell is then settled without beats and the job
            // is not tried again.
            inner.resolved.store(true, std::memory_order_release);
        });
    }
    return inner.value ? &*inner.value : nullptr;
}

// Null means either still pending or no beats; is_pending tells the two apart.
const Beats* BeatsCell::peek() const {
    if (!inner_) return nullptr;
    if (!inner_->resolved.load(std::memory_order_acquire)) return nullptr;
    return inner_->value ? &*inner_->value : nullptr;
}

bool BeatsCell::is_pending() const {
    return inner_ && !inner_->resolved.load(std::memory_order_acquire);
}

// Cells sharing one state are equal without waiting; otherwise both are resolved first. A cell
// without state equals one resolved to no beats.
bool operator==(const BeatsCell& a, const BeatsCell& b) {
    if (a.inner_ == b.inner_) return true;
    const Beats* x = a.as_ref();
    const Beats* y = b.as_ref();
    if (!x || !y) return !x && !y;
    return *x == *y;
}

std::string BeatsCell::debug_string() const {
    const Beats* beats = as_ref();
    if (!beats) return "None";
    return "Some(" + zandrel_vocrest_model::debug_string(*beats) + ")";
}

}  // namespace zandrel_vocrest_model

// ---- JSON form --------------------------------------------------------------

namespace zandrel_vocrest_json {

namespace {
using OptionalBeats = std::optional<zandrel_vocrest_model::Beats>;
}  // namespace

// The cell is replaced after a successful read, so a failed one leaves it as it was.
Result<void> Codec<zandrel_vocrest_model::BeatsCell>::from_value(const Value& v, zandrel_vocrest_model::BeatsCell& out, const FieldFlags& flags) {
    OptionalBeats beats;
    auto read = Codec<OptionalBeats>::from_value(v, beats, flags);
    if (!read) return read;
    out = zandrel_vocrest_model::BeatsCell::ready(std::move(beats));
    return {};
}
Result<void> Codec<zandrel_vocrest_model::BeatsCell>::from_text(TextReader& r, zandrel_vocrest_model::BeatsCell& out, const FieldFlags& flags) {
    OptionalBeats beats;
    auto read = Codec<OptionalBeats>::from_text(r, beats, flags);
    if (!read) return read;
    out = zandrel_vocrest_model::BeatsCell::ready(std::move(beats));
    return {};
}
Value Codec<zandrel_vocrest_model::BeatsCell>::to_value(const zandrel_vocrest_model::BeatsCell& cell, const FieldFlags& flags) {
    const auto* beats = cell.as_ref();
    return beats ? Codec<zandrel_vocrest_model::Beats>::to_value(*beats, flags) : Value();
}
void Codec<zandrel_vocrest_model::BeatsCell>::write(TextWriter& w, const zandrel_vocrest_model::BeatsCell& cell, const FieldFlags& flags) {
    if (const auto* beats = cell.as_ref()) Codec<zandrel_vocrest_model::Beats>::write(w, *beats, flags);
    else w.null();
}
Value Codec<zandrel_vocrest_model::BeatsCell>::schema(SchemaBuilder& b, const FieldFlags& flags) { return Codec<OptionalBeats>::schema(b, flags); }

}  // namespace zandrel_vocrest_json
