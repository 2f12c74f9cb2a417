// scale.apply_preset: the Scale window's Apply. A library scale or a scale file laid over the
// project scale as asked, on a tonic, optionally with a reference pitch.
#include <optional>

#include "common/merge.h"
#include "zandrel_vocrest_commands/scale_edit.h"
#include "zandrel_vocrest_model/scale_library.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// The decoded arguments. Left at their defaults, the three flags take mode, tuning and stretch
// from the source. `name` and `path` are both optional to the decoder, so the command body itself
// checks that one of them was given.
struct ApplyPreset {
    std::optional<std::string> name;
    std::optional<std::string> path;
    Value tonic;   // null: the project's tonic
    bool mode = true;
    bool tuning = true;
    bool stretch = true;
    std::optional<double> pitch;
    bool preset_pitch = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

// A specialisation has to be declared in a namespace that encloses its template, so the command
// namespace is closed here and opened again below. It must also come before the first use that
// would instantiate `Record<ApplyPreset>`.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::ApplyPreset> {
    using T = zandrel_vocrest_commands::cmd_scale::ApplyPreset;
    static constexpr std::string_view name = "ApplyPreset";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("name", &T::name).describe("A library scale name."),
        field("path", &T::path).describe("A Zandrel - Vocrest scale file, used when no name is given."),
        field("tonic", &T::tonic).describe("Pitch class 0 to 11 or a name; the project's tonic when absent."),
        field("mode", &T::mode), field("tuning", &T::tuning), field("stretch", &T::stretch),
        field("pitch", &T::pitch)
            .range(zandrel_vocrest_commands::arg_range::min_reference_hz, zandrel_vocrest_commands::arg_range::max_reference_hz)
            .describe("A4 in Hz to set; the pitch is left alone when absent."),
        field("preset_pitch", &T::preset_pitch).describe("Use the reference pitch stored in the scale file."));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> apply_preset(Session& session, ApplyPreset args) {
    auto& document = session.document;
    // Starts from the project's tonic and is replaced only by a tonic that parses. It is settled
    // before the source is read, because the file reader takes it as an argument.
    std::uint8_t tonic = document.scale.tonic;
    if (!args.tonic.is_null()) {
        auto parsed = scale_edit::parse_tonic(args.tonic);
        if (!parsed) return cmd_fail(std::move(parsed).error());
        tonic = *parsed;
    }
    AnyScale source;
    // A name wins over a path: with both given, the path is never opened. An unknown name is
    // refused rather than falling back to the path. Each failure in this chain returns before the
    // document is changed.
    if (args.name) {
        auto found = zandrel_vocrest_model::scale::library_scale(*args.name);
        if (!found) return invalid_args("no scale " + *args.name);
        source.scale = std::move(*found);
    } else if (args.path) {
        // The path is opened as given: no other folder is searched.
        auto read = read_any_scale_file(*args.path, tonic);
        if (!read) return cmd_fail(std::move(read).error());
        source = std::move(*read);
    } else {
        return invalid_args("give name or path");
    }
    // `mode` and `tuning` make a difference only when both scales have the same number of degrees.
    // With a 7-degree source over a 12-degree project, the degrees come from the source whatever
    // the two flags say.
    document.scale = merged_scale(document.scale, source.scale, args.mode, args.tuning, args.stretch, tonic);
    std::optional<double> pitch = args.pitch;
    // A pitch typed by the caller wins over the stored one. The stored pitch counts only on
    // request and only for a source marked `own_file`; otherwise `pitch` stays empty and the
    // reference is not touched.
    if (!pitch && args.preset_pitch && source.own_file) pitch = source.reference_pitch;
    if (pitch) {
        if (auto set = scale_edit::set_typed_reference(document, *pitch); !set) return cmd_fail(std::move(set).error());
    }
    return Value::object({{"scale", document.scale.name},
                          {"steps", static_cast<std::uint64_t>(document.scale.steps.size())},
                          {"tonic", tonic}});
}

}  // namespace

CommandSpec row_apply_preset() {
    return command<ApplyPreset>(
        {.name = "scale.apply_preset",
         .doc = "Scale window Apply: set a library scale or a scale file as the project scale, taking its mode (degree "
                "kinds), tuning (degree cents) and stretching only when asked, on a tonic, and optionally a reference "
                "pitch.",
         .body = apply_preset,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
