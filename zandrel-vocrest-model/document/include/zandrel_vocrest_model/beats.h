// A source's beats and the shared cell that holds them, ready at once or delivered later
// by a deferred beat detection.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
namespace zandrel_vocrest_model {

/// The result of beat tracking on a source. Copying is a deep copy.
struct Beats {
    std::vector<std::int64_t> beats;       // beat positions, source samples
    std::vector<std::int64_t> downbeats;   // bar starts, source samples
    float confidence = 0.0f;
    std::string tracker;        // "beat_this", "onset" or "onset_override"; empty in older files
    std::string tracker_note;   // why the onset tracker stood in for the neural one; else empty

    /// Floats by value (a NaN confidence never equals), lists element by element.
    friend bool operator==(const Beats&, const Beats&) = default;
};

/// Debug text of a `Beats` record (diagnostics only).
std::string debug_string(const Beats& beats);

/// The shared slot in which a source's analysis keeps its beats.
///
/// Copying a cell copies the handle: every copy sees the same state, and resolving one copy
/// resolves all. A cell is either ready from the start or pending on a deferred beat detection
/// that delivers its result through a future; the first call that needs the beats waits for it
/// (once; concurrent callers wait together), later calls return at once. `peek` and
/// `is_pending` never wait, so threads that must not block (drawing) use them.
/// Thread-safe: copies may live on any thread.
class BeatsCell {
public:
    /// A ready cell holding no beats.
    BeatsCell() = default;

    /// A new cell that already holds `beats` (none stays none). Never blocks.
    static BeatsCell ready(std::optional<Beats> beats);
    /// A new cell whose beats `job` delivers. A job that ends without a value (a broken
    /// promise or an exception) resolves the cell to none.
    static BeatsCell pending(std::future<std::optional<Beats>> job);

    /// The beats, waiting for a pending job on first use; nullptr when there are none.
    const Beats* as_ref() const;
    /// True when the cell holds beats (waits like `as_ref`).
    bool is_some() const { return as_ref() != nullptr; }
    /// The beats only when already resolved; never waits.
    const Beats* peek() const;
    /// True until the cell has been resolved by `as_ref` or `is_some`. Never waits.
    bool is_pending() const;

    /// True when both handles share one cell (without waiting); otherwise both are resolved
    /// and their beats compared.
    friend bool operator==(const BeatsCell& a, const BeatsCell& b);

    /// "None", or "Some(" + the beats' debug text + ")". Waits like `as_ref`.
    std::string debug_string() const;

private:
    struct Inner {
        std::mutex job_mutex;
        std::optional<std::future<std::optional<Beats>>> job;
        std::once_flag once;
        std::atomic<bool> resolved{false};
        std::optional<Beats> value;
    };
    std::shared_ptr<Inner> inner_;
};

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Beats> {
    using T = zandrel_vocrest_model::Beats;
    static constexpr std::string_view name = "Beats";
    static constexpr std::string_view description = "Detected beats and the tempo curve fitted to them.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("beats", &T::beats).required(),
        field("downbeats", &T::downbeats).required(),
        field("confidence", &T::confidence).required(),
        field("tracker", &T::tracker)
            .skip_if_empty()
            .no_schema_default()
            .describe("Which tracker produced the beats: \"beat_this\" (the neural model), \"onset\" (the onset "
                      "based tracker) or \"onset_override\" (the onset tracker, chosen over the model for a click "
                      "or drum machine). Empty in old files."),
        field("tracker_note", &T::tracker_note)
            .skip_if_empty()
            .no_schema_default()
            .describe("Why the onset tracker was used when the model was expected (model missing, run failed, "
                      "override), else empty."));
};

/// A cell is stored as its resolved optional beats: a `Beats` object, or null for none. Writing
/// a pending cell waits for it; reading gives a ready cell.
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::BeatsCell> {
    using Cell = zandrel_vocrest_model::BeatsCell;
    static Result<void> from_value(const Value& v, Cell& out, const FieldFlags& flags);
    static Result<void> from_text(TextReader& r, Cell& out, const FieldFlags& flags);
    static Value to_value(const Cell& cell, const FieldFlags& flags);
    static void write(TextWriter& w, const Cell& cell, const FieldFlags& flags);
    static Value schema(SchemaBuilder& b, const FieldFlags& flags);
};
