#include "zandrel_vocrest_model/note.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <string_view>
#include <type_traits>

#include "zandrel_vocrest_json/record.h"

namespace zandrel_vocrest_model {

std::int64_t Note::onset() const {
    std::int64_t o = analysed.onset.value_or(span.start);
    o = std::min(o, span.end);
    o = std::max(o, span.start);
    return o;
}

std::int64_t Note::offset() const {
    return std::max(onset(), analysed.offset.value_or(span.end));
}

SampleSpan Note::edited_span() const {
    const std::int64_t s = add_positions(span.start, edits.time.start_delta);
    std::int64_t e = add_positions(span.end, edits.time.end_delta);
    if (e < s) e = s;
    return SampleSpan{s, e};
}

namespace {

/// What an edit field is to the rendered sound.
enum class EditKind { sound_or_timing, level, unheard };

/// The kind of field `key` of the record `parent` ("" for NoteEdits itself, else the key of
/// the nested record). Fields not named here are sound or timing edits.
EditKind edit_kind(std::string_view parent, std::string_view key) {
    static constexpr std::string_view level[] = {"gain_db", "muted", "amplitude_transition",
                                                 "fade_in", "fade_out", "sibilant_balance_pct"};
    static constexpr std::string_view unheard[] = {"pitch_manual", "gain_manual"};
    static constexpr std::string_view unheard_time[] = {"manual"};
    static constexpr std::string_view unheard_assignment[] = {"activated", "sibilant_ranges",
                                                              "energy_share_pct", "starting_point"};
    const auto listed = [key](std::span<const std::string_view> keys) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    if (parent.empty()) {
        if (listed(level)) return EditKind::level;
        if (listed(unheard)) return EditKind::unheard;
    } else if (parent == "time" && listed(unheard_time)) {
        return EditKind::unheard;
    } else if (parent == "assignment" && listed(unheard_assignment)) {
        return EditKind::unheard;
    }
    return EditKind::sound_or_timing;
}

/// Whether a field of `kind` is set anywhere in `value` (a record of NoteEdits' description or
/// one nested in it): away from the value in `neutral`, nested records field by field.
template <typename R>
bool any_set(const R& value, const R& neutral, std::string_view parent, EditKind kind) {
    bool set = false;
    zandrel_vocrest_json::detail::for_each_field<R>([&](const auto& f) {
        if (set) return;
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        const std::string_view own = parent.empty() ? f.key : parent;
        if constexpr (zandrel_vocrest_json::detail::HasFields<M>) {
            set = any_set(value.*(f.member), neutral.*(f.member), own, kind);
        } else {
            set = edit_kind(parent, f.key) == kind && !(value.*(f.member) == neutral.*(f.member));
        }
    });
    return set;
}

std::atomic<std::uint64_t> edit_checks{0};

bool any_edit_of(const NoteEdits& edits, EditKind kind) {
    edit_checks.fetch_add(1, std::memory_order_relaxed);
    static const NoteEdits neutral{};
    return any_set(edits, neutral, "", kind);
}

}  // namespace

bool NoteEdits::sound_or_timing_edited() const { return any_edit_of(*this, EditKind::sound_or_timing); }

bool NoteEdits::level_edited() const { return any_edit_of(*this, EditKind::level); }

std::uint64_t note_edit_checks() { return edit_checks.load(std::memory_order_relaxed); }

}  // namespace zandrel_vocrest_model
