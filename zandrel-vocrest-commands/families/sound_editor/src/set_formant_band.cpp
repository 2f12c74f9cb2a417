// sound_editor.set_formant_band: the formant shift of one harmonic band in cents, or with band 0
// the shift of all bands.
#include <tuple>

#include "common/sound_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

// `cents` is the amount asked for; the configured limit may reduce it before it is stored.
struct FormantBand {
    std::optional<std::vector<std::uint32_t>> sources;
    std::uint64_t band = 0;
    float cents = 0.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::FormantBand> {
    using T = zandrel_vocrest_commands::cmd_sound::FormantBand;
    static constexpr std::string_view name = "FormantBand";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("sources", &T::sources),
        field("band", &T::band)
            .usize()
            .required()
            .describe("1 based harmonic band; 0 is the shift of all bands (`formant_cents`)."),
        field("cents", &T::cents).range(-2400, 2400).required());
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

namespace numeric = zandrel_vocrest_math::numeric;

CmdResult<Value> set_formant_band(Session& session, FormantBand args) {
    // This bound is the same for all sources, so it is tested once, before any is edited. The
    // length of each source's own list is tested separately inside the edit.
    if (args.band > zandrel_vocrest_model::harmonic_bars) return invalid_args("bad band");
    // A negative or NaN limit counts as 0.
    const float limit = numeric::nan_max(sound_config(session).formant_env_max_cents, 0.0f);
    // With a limit of 1200, a request for -2000 is stored as -1200. A limit of 0 turns every
    // request into 0. The same held value serves band 0 and the single bands.
    const float cents = numeric::clamp(args.cents, -limit, limit);
    return edit_sources(session.document, args.sources, [&](SoundEditorSettings& settings) -> CmdResult<void> {
        // Band 0 has to return before the list is reached: `args.band - 1` is unsigned and would
        // wrap to a huge index. Setting it leaves the per-band list as it was.
        if (args.band == 0) {
            settings.formant_cents = cents;
            return {};
        }
        // `sound_editor.set` may leave a shorter list; it is never written past its end.
        auto& bands = settings.formant_band_cents;
        // Bands are 1 based, so a band equal to the list's size is its last element and still
        // valid.
        if (args.band > bands.size()) return invalid_args("bad index");
        bands[args.band - 1] = cents;
        return {};
    });
}

}  // namespace

CommandSpec row_set_formant_band() {
    return command<FormantBand>(
        {.name = "sound_editor.set_formant_band",
         .doc = "Set the formant shift of one harmonic band in cents (band 0 is the shift of all bands).",
         .body = set_formant_band,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
