// sound_editor.shuffle (Shuffle Spectrum): a run of bars or bands set to random values drawn
// from the call's seed or the document seed, which advances on every call.
#include <string>
#include <tuple>

#include "common/sound_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

// The optional members keep an omitted value apart from a zero: a `from` of 0 includes the "<"
// bar, while no `from` starts at bar 1.
struct Shuffle {
    std::optional<std::vector<std::uint32_t>> sources;
    std::string area;
    std::optional<std::uint64_t> from;
    std::optional<std::uint64_t> to;
    std::optional<float> min_db;
    std::optional<float> max_db;
    std::optional<std::uint64_t> seed;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::Shuffle> {
    using T = zandrel_vocrest_commands::cmd_sound::Shuffle;
    static constexpr std::string_view name = "Shuffle";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = join_fields(zandrel_vocrest_commands::cmd_sound::bar_fields<T>(),
        field("from", &T::from)
            .usize()
            .describe("The first and last index shuffled (default: every bar after the \"<\" bar)."),
        field("to", &T::to).usize(),
        field("min_db", &T::min_db)
            .range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db)
            .describe("The value range in dB (default: the Sound Editor configuration)."),
        field("max_db", &T::max_db).range(zandrel_vocrest_model::bar_min_db, zandrel_vocrest_model::bar_max_db),
        field("seed", &T::seed).describe("A seed for this call (default: the document seed, which then advances)."));
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

CmdResult<Value> shuffle(Session& session, Shuffle args) {
    auto bars = area_len(args.area);
    if (!bars) return cmd_fail(std::move(bars).error());
    const std::uint64_t from = args.from.value_or(1);
    const std::uint64_t to = args.to.value_or(*bars);
    // Reversed ends are refused here, not swapped. Together the two tests also bound `from`, which
    // can be no greater than `to`.
    if (from > to || to > *bars) return invalid_args("bad range");
    const auto& config = sound_config(session);
    // Each limit falls back to the configuration on its own, so a call may give one and leave the
    // other.
    const float min_db = args.min_db.value_or(config.shuffle_min_db);
    const float max_db = args.max_db.value_or(config.shuffle_max_db);

    auto& document = session.document;
    const std::uint64_t seed = args.seed.value_or(document.prefs.seed);
    // The document seed is replaced even when the call brings its own: it becomes the successor of
    // the seed used, with unsigned arithmetic wrapping at 64 bits. The local `seed` keeps the
    // value that this call draws from.
    document.prefs.seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;

    const float span = max_db - min_db;
    auto result = edit_sources(document, args.sources, [&](SoundEditorSettings& settings) {
        util::Rng rng(seed);   // every source of one call receives the same values
        // Draws follow the ascending order of the bars and ignore the index, so the first draw
        // goes to bar `from`. The same seed with another start therefore gives a bar a different
        // value.
        return set_indices(settings, args.area, from, to, [&](std::uint64_t) {
            const float u = static_cast<float>(rng.uniform());
            // Maps a draw onto the limits: between -12 and 0 dB, a draw of 0.25 gives 0.25 * 12 -
            // 12 = -9.
            return u * span + min_db;
        });
    });
    // Gives back the seed used, not the advanced one. Passing it in again with the same area,
    // range and limits repeats the values.
    if (result) (*result)["seed"] = Value(seed);
    return result;
}

}  // namespace

CommandSpec row_shuffle() {
    return command<Shuffle>({.name = "sound_editor.shuffle",
                             .doc = "Shuffle Spectrum: set the bars or bands of a range to random values from the "
                                    "document seed (the seed advances, so each call differs).",
                             .body = shuffle,
                             .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
