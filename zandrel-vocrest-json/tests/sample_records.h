// Small records in the shapes the system uses, described for the record layer: the tempo
// map (a document record), an empty argument record, and configuration records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/json.h"

namespace samples {

// Enumerators are tied to their JSON names by position in the Enum description below:
// `default_map` is first and so is "default". Adding or moving one here needs the same change in
// `names` and `descriptions`.
enum class TempoOrigin { default_map, detected, user, host };

// The zeros serve points built in code; in JSON both keys are required, so `{"beat":1}` is refused
// rather than completed with a zero.
struct TempoPoint {
    double beat = 0.0;
    double sample = 0.0;
    // Compares member by member with exact floating-point equality, so a round trip must restore
    // the very same numbers. A NaN would make a record unequal to itself.
    friend bool operator==(const TempoPoint&, const TempoPoint&) = default;
};

// The initialisers give a usable map in code, but reading does not lean on them for the required
// keys. Of the rest, a missing `free` becomes false and a missing `origin` stays empty.
struct TempoMap {
    std::uint32_t sample_rate = 48000;
    std::vector<TempoPoint> points;
    double bpm = 120.0;
    bool free = false;
    // Empty means that no origin was stated, which is different from `default_map`. It leaves the
    // key out on writing.
    std::optional<TempoOrigin> origin;
    friend bool operator==(const TempoMap&, const TempoMap&) = default;
};

// Two empty types are needed because strictness is attached to a type through its Record
// specialisation; one type could not show both behaviours.
struct NoArgs {};
struct StrictNoArgs {};

// No key is required, so these initialisers are what an empty object or a short array yields. Most
// of them, such as 0.07, have no exact float form, which is what makes the two written spellings
// differ.
struct ProgressShares {
    float frames = 0.07f;
    float track = 0.25f;
    float onsets = 0.30f;
    float notes = 0.38f;
    float finish = 0.42f;
    float potential = 0.5f;
    friend bool operator==(const ProgressShares&, const ProgressShares&) = default;
};

// Every field kind of the configuration records in one strict record.
struct KindsConfig {
    float gain = 0.6f;
    double ratio = 1.5;
    std::uint32_t count = 3;
    // Described with `.usize()`, so error texts call it usize, while `count` is called u32.
    std::uint64_t frames = 1024;
    bool enabled = true;
    std::string label = "x";
    std::pair<double, double> range{0.0, 1.0};
    std::array<double, 3> weights{1.0, 2.0, 3.0};
    // `std::vector<bool>` packs its elements and hands out proxies instead of `bool&`, so a reader
    // that fills elements by reference cannot treat it like the other lists.
    std::vector<bool> flags;
    std::optional<std::uint32_t> limit;
    TempoOrigin origin = TempoOrigin::detected;
    friend bool operator==(const KindsConfig&, const KindsConfig&) = default;
};

// Weights are lists within a list, and the description fixes no inner length. All three keys are
// required, so `[[]]` supplies an empty `weights` and is then refused as too short, naming three
// elements.
struct ChordModel {
    std::vector<std::vector<float>> weights;
    std::vector<float> bias;
    std::vector<bool> kind_is_minor;
    friend bool operator==(const ChordModel&, const ChordModel&) = default;
};

// The two-field argument record of a settings command.
struct SettingsSet {
    std::string path;
    // Kept as a generic JSON value, so reading the record does not settle its type; a number is as
    // acceptable here as other content.
    zandrel_vocrest_json::Value value;
};

// An argument record with a description per field and nested model values.
struct SetArgs {
    std::string path;
    zandrel_vocrest_json::Value value;
    std::optional<std::string> note;
    TempoOrigin origin = TempoOrigin::user;
    std::optional<TempoMap> tempo;
    // The default is not zero, so an untouched `offset` can be told apart from one that was merely
    // zeroed.
    std::int32_t offset = -2;
};

// A command's arguments as people type them: numbers with ranges, unknown keys refused with
// the key meant.
struct ShiftArgs {
    float semitones = 0.0f;
    std::optional<std::uint32_t> steps;
    std::vector<double> gains_db;
    std::int64_t position = 0;
    // Shares its beginning with `position`, so the typed key `pos` fits both and gets no
    // suggestion.
    std::int64_t position_end = 0;
};

// Pairs whose two numbers have ranges of their own: [sample, bpm] changes, [seconds, cents]
// points, and stored [start, end] spans that a file's reading keeps and holds.
struct PairArgs {
    // Pairs and two-element arrays are both used, as the per-place ranges have to work for either
    // representation.
    std::vector<std::pair<double, double>> changes;
    std::vector<std::array<double, 2>> points;
    std::vector<std::array<double, 2>> spans;
};

}  // namespace samples

// `names` and `descriptions` are parallel lists in the order of the enumerators. The names are the
// spelling read and written, so changing one changes the data format.
template <>
struct zandrel_vocrest_json::Enum<samples::TempoOrigin> {
    static constexpr std::string_view name = "TempoOrigin";
    static constexpr std::string_view description = "Where a tempo map came from.";
    static constexpr std::array names{"default", "detected", "user", "host"};
    static constexpr std::array descriptions{
        "The 120 BPM map of a new project: nothing is known about the tempo.",
        "Detected from the audio.", "Set or edited by the user.", "Supplied by the host."};
};

template <>
struct zandrel_vocrest_json::Record<samples::TempoPoint> {
    static constexpr std::string_view name = "TempoPoint";
    static constexpr std::string_view description =
        "A tempo anchor: musical beat `beat` (quarter notes from bar 1 beat 1) sits at sample "
        "`sample`.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Without `.required()` a missing key would silently take the member's 0.0 and move the
    // anchor.
    static constexpr auto fields =
        field_list(field("beat", &samples::TempoPoint::beat).required(),
                        field("sample", &samples::TempoPoint::sample).required());
};

template <>
struct zandrel_vocrest_json::Record<samples::TempoMap> {
    static constexpr std::string_view name = "TempoMap";
    static constexpr std::string_view description =
        "Piecewise linear mapping between beats and samples, extrapolated at the ends by the "
        "edge tempo.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // This order is also the array form: `[48000,[],120,true,"user"]` fills the fields from top to
    // bottom. A field inserted in the middle would shift the meaning of existing arrays.
    static constexpr auto fields = field_list(
        field("sample_rate", &samples::TempoMap::sample_rate).required(),
        field("points", &samples::TempoMap::points)
            .required()
            .describe("Sorted by beat and by sample. At least one point."),
        field("bpm", &samples::TempoMap::bpm)
            .required()
            .describe("Tempo used to extrapolate when there is only one point."),
        field("free", &samples::TempoMap::free)
            .describe("True when the tempo is free (no musical grid)."),
        field("origin", &samples::TempoMap::origin)
            .skip_if_none()
            .describe("Who set the map. Not written for a project at rule set 6; None reads as "
                      "inferred by `origin()`."));
};

template <>
struct zandrel_vocrest_json::Record<samples::NoArgs> {
    static constexpr std::string_view name = "NoArgs";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list();
};

template <>
struct zandrel_vocrest_json::Record<samples::StrictNoArgs> {
    // The described name is what messages show, and it need not match the C++ type.
    static constexpr std::string_view name = "NoArgs";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list();
};

template <>
struct zandrel_vocrest_json::Record<samples::ProgressShares> {
    static constexpr std::string_view name = "ProgressShares";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // Returns a record with the member initialisers applied, so the defaults have a single source
    // in the struct.
    static samples::ProgressShares defaults() { return {}; }
    static constexpr auto fields = field_list(
        field("frames", &samples::ProgressShares::frames),
        field("track", &samples::ProgressShares::track),
        field("onsets", &samples::ProgressShares::onsets),
        field("notes", &samples::ProgressShares::notes),
        field("finish", &samples::ProgressShares::finish),
        field("potential", &samples::ProgressShares::potential));
};

template <>
struct zandrel_vocrest_json::Record<samples::KindsConfig> {
    static constexpr std::string_view name = "KindsConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // None of these is required, so an input may name a single key; the error rows rely on that to
    // test one kind at a time.
    static constexpr auto fields = field_list(
        field("gain", &samples::KindsConfig::gain),
        field("ratio", &samples::KindsConfig::ratio),
        field("count", &samples::KindsConfig::count),
        field("frames", &samples::KindsConfig::frames).usize(),
        field("enabled", &samples::KindsConfig::enabled),
        field("label", &samples::KindsConfig::label),
        field("range", &samples::KindsConfig::range),
        field("weights", &samples::KindsConfig::weights),
        field("flags", &samples::KindsConfig::flags),
        field("limit", &samples::KindsConfig::limit),
        field("origin", &samples::KindsConfig::origin));
};

template <>
struct zandrel_vocrest_json::Record<samples::ChordModel> {
    static constexpr std::string_view name = "ChordModel";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("weights", &samples::ChordModel::weights).required(),
                        field("bias", &samples::ChordModel::bias).required(),
                        field("kind_is_minor", &samples::ChordModel::kind_is_minor).required());
};

template <>
struct zandrel_vocrest_json::Record<samples::SetArgs> {
    static constexpr std::string_view name = "Set";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // `offset` is also read under the name `shift`. Both names count as the same field, so giving
    // both is a duplicate.
    static constexpr auto fields = field_list(
        field("path", &samples::SetArgs::path).required().describe("Dotted settings path."),
        field("value", &samples::SetArgs::value).required().describe("The new value."),
        field("note", &samples::SetArgs::note),
        field("origin", &samples::SetArgs::origin).describe("Who sets it."),
        field("tempo", &samples::SetArgs::tempo),
        field("offset", &samples::SetArgs::offset).alias("shift"));
};

template <>
struct zandrel_vocrest_json::Record<samples::SettingsSet> {
    // Has the same described name as the larger argument record; in messages the two differ only
    // by their element count, two against six.
    static constexpr std::string_view name = "Set";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(field("path", &samples::SettingsSet::path).required(),
                                                   field("value", &samples::SettingsSet::value).required());
};

template <>
struct zandrel_vocrest_json::Record<samples::ShiftArgs> {
    static constexpr std::string_view name = "Shift";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Ranges include both ends and reach inside optionals and lists: null is fine for `steps`, 0
    // is not. The two positions have no range beyond that of their type.
    static constexpr auto fields = field_list(field("semitones", &samples::ShiftArgs::semitones).range(-48, 48),
                                              field("steps", &samples::ShiftArgs::steps).range(1, 16),
                                              field("gains_db", &samples::ShiftArgs::gains_db).range(-96, 24),
                                              field("position", &samples::ShiftArgs::position),
                                              field("position_end", &samples::ShiftArgs::position_end));
};

template <>
struct zandrel_vocrest_json::Record<samples::PairArgs> {
    static constexpr std::string_view name = "Pairs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The four numbers are low and high for the first place, then low and high for the second.
    // `held_range` differs from these: reading lets `[-5,50]` through, and `hold_ranges` later
    // brings it to 0 and 10.
    static constexpr auto fields =
        field_list(field("changes", &samples::PairArgs::changes).pair_ranges(0, 100, 10, 999),
                   field("points", &samples::PairArgs::points).pair_ranges(-1, 1, -48, 48),
                   field("spans", &samples::PairArgs::spans).held_range(0, 10));
};
