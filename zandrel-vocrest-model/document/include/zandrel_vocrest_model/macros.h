// The values of the last run of each macro, kept in the document so that undoing a macro
// also takes them back.
#pragma once

#include <optional>
#include <string>

#include "zandrel_vocrest_json/record_fields.h"
namespace zandrel_vocrest_model {

/// The values of the last Correct Pitch run applied to the document.
struct AppliedCorrectPitch {
    double intensity_pct = 0.0;
    double drift_pct = 0.0;
    bool snap_to_chord_scale = false;

    // Doubles compare by value, so 0.0 equals -0.0 and a record holding NaN is unequal even to its
    // own copy.
    friend bool operator==(const AppliedCorrectPitch&, const AppliedCorrectPitch&) = default;
};

/// The values of the last Quantize Time run applied to the document.
struct AppliedQuantizeTime {
    // Free text rather than an enum: the record below ties no list of allowed words to it, so code
    // that uses it must cope with other text.
    std::string reference;   // "auto", "track" or a note value such as "1/8" or "1/8T"
    double intensity_pct = 0.0;

    friend bool operator==(const AppliedQuantizeTime&, const AppliedQuantizeTime&) = default;
};

/// The values of the last Note Leveling run applied to the document.
struct AppliedLevel {
    double raise_quiet_pct = 0.0;
    double lower_loud_pct = 0.0;

    friend bool operator==(const AppliedLevel&, const AppliedLevel&) = default;
};

/// The values the last run of each macro used, however it was run.
struct AppliedMacros {
    // An empty optional means that no run of that macro is recorded, which differs from a recorded
    // run whose values are all 0.
    std::optional<AppliedCorrectPitch> correct_pitch;
    std::optional<AppliedQuantizeTime> quantize_time;
    std::optional<AppliedLevel> level;

    // Looks at presence only: a Note Leveling run with 0 and 0 still sets `level`, so the result
    // is false.
    bool is_empty() const { return !correct_pitch && !quantize_time && !level; }
    // Two empty optionals are equal, while an empty one never equals a set one, even when the set
    // one holds only default values.
    friend bool operator==(const AppliedMacros&, const AppliedMacros&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::AppliedCorrectPitch> {
    using T = zandrel_vocrest_model::AppliedCorrectPitch;
    static constexpr std::string_view name = "AppliedCorrectPitch";
    static constexpr std::string_view description =
        "The values of the last Correct Pitch macro applied to the document.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // All keys are required, so a stored run states each value and a lost key cannot pass for 0 or
    // false. The strings are the stored names: changing one changes the project format, whereas a
    // C++ member can be renamed freely.
    static constexpr auto fields = field_list(field("intensity_pct", &T::intensity_pct).required(),
                                                   field("drift_pct", &T::drift_pct).required(),
                                                   field("snap_to_chord_scale", &T::snap_to_chord_scale).required());
};

// The records of the nested types must be declared before anything instantiates them, hence their
// place ahead of the one for `AppliedMacros`.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::AppliedQuantizeTime> {
    using T = zandrel_vocrest_model::AppliedQuantizeTime;
    static constexpr std::string_view name = "AppliedQuantizeTime";
    static constexpr std::string_view description =
        "The values of the last Quantize Time macro applied to the document.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The description only documents the accepted words; nothing in this chain checks the text
    // against them.
    static constexpr auto fields = field_list(
        field("reference", &T::reference)
            .required()
            .describe("The groove: \"auto\", \"track\" or a note value such as \"1/8\" or \"1/8T\"."),
        field("intensity_pct", &T::intensity_pct).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::AppliedLevel> {
    using T = zandrel_vocrest_model::AppliedLevel;
    static constexpr std::string_view name = "AppliedLevel";
    static constexpr std::string_view description =
        "The values of the last Note Leveling macro applied to the document.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Neither percentage has a `held_range`, unlike the amounts in the note edits, so this record
    // sets no bounds on them.
    static constexpr auto fields = field_list(field("raise_quiet_pct", &T::raise_quiet_pct).required(),
                                                   field("lower_loud_pct", &T::lower_loud_pct).required());
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::AppliedMacros> {
    using T = zandrel_vocrest_model::AppliedMacros;
    static constexpr std::string_view name = "AppliedMacros";
    static constexpr std::string_view description =
        "The values the last run of each macro used, however it was run: from the dock, a macro dialog, the "
        "command line or another program through the instance channel. The macro cards show them, so someone "
        "watching the window can tell what was applied. They are part of the document, so undoing a macro also "
        "takes its values back to the run before it.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // A macro without a recorded run is left out instead of written as null, and the key is not
    // required on reading. With only Note Leveling run at 50 and 20, the object is {"level":
    // {"raise_quiet_pct": 50, "lower_loud_pct": 20}}.
    static constexpr auto fields = field_list(
        field("correct_pitch", &T::correct_pitch).skip_if_none().no_schema_default(),
        field("quantize_time", &T::quantize_time).skip_if_none().no_schema_default(),
        field("level", &T::level).skip_if_none().no_schema_default());
};

// This specialization has to be visible wherever the type is read or written, or a translation
// unit could pick a different codec for the same type.
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::AppliedMacros>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::AppliedMacros> {};
// Stops each including file from instantiating the codec itself; exactly one source file must hold
// the matching explicit instantiation, or linking fails.
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::AppliedMacros>;
