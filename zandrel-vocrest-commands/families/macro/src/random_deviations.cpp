// Random Deviations: a normally distributed amount added to the pitch or the start of each
// target note, seeded from the document (which then advances its seed), so the same document
// state and arguments always give the same result.
#include "common/macro_common.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_macro {

namespace {

struct Random {
    selector::SelectText select;
    std::string kind;
    std::string amount;
    // Left empty, the run draws from the seed stored in the document.
    std::optional<std::uint64_t> seed;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_macro

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::Random> {
    using T = zandrel_vocrest_commands::cmd_macro::Random;
    static constexpr std::string_view name = "Random";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Kind and amount are plain strings here; their values are checked only when random_deviations
    // looks them up in the spreads table.
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("kind", &T::kind).required().describe("\"pitch\" or \"timing\"."),
        field("amount", &T::amount).required().describe("\"subtle\", \"moderate\" or \"drastic\"."),
        field("seed", &T::seed).describe("Seed; omitted uses the project seed (which then advances)."));
};

namespace zandrel_vocrest_commands::cmd_macro {

namespace {

struct Spread {
    std::string_view kind;
    std::string_view amount;
    double sigma;   // cents for pitch, seconds for timing
};

// Both strings must match a row exactly, so "Pitch" or an empty amount finds nothing and the call
// is refused.
constexpr Spread spreads[] = {
    {"pitch", "subtle", 5.0},       {"pitch", "moderate", 12.0},     {"pitch", "drastic", 25.0},
    {"timing", "subtle", 0.005},    {"timing", "moderate", 0.012},   {"timing", "drastic", 0.025},
};

// Both refusals return before the seed or a note is written here, so keep new argument checks
// above the seed update.
CmdResult<Value> random_deviations(Session& session, Random args) {
    auto ids = macro_targets(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const Spread* spread = nullptr;
    for (const Spread& row : spreads)
        if (row.kind == args.kind && row.amount == args.amount) spread = &row;
    if (spread == nullptr) return invalid_args("kind pitch|timing, amount subtle|moderate|drastic");

    auto& document = session.document;
    const std::uint64_t seed = args.seed.value_or(document.prefs.seed);
    // The stored seed moves on even when the caller passes one, and is derived from that one.
    // Unsigned arithmetic wraps modulo 2^64, so overflow is well defined; a seed of 0 stores
    // 1442695040888963407.
    document.prefs.seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    util::Rng rng(seed);
    const bool pitch = spread->kind == "pitch";

    std::vector<MoveRequest> requests;
    for (std::uint64_t id : *ids) {
        const double z = rng.normal();   // one draw per target, whether or not it names a note
        auto* note = document.find_note_mut(id);
        if (pitch) {
            if (note == nullptr) continue;
            // Adds to the offset already there, so repeated runs accumulate. With "moderate", a
            // draw of 1.5 adds 1.5 * 12 = 18 cents.
            note->edits.pitch_offset_cents += static_cast<float>(z * spread->sigma);
            note->revision += 1;
        } else {
            // Seconds become whole samples: at 48000 Hz, "moderate" with a draw of -1 gives -0.012
            // * 48000 = -576.
            const std::int64_t shift =
                zandrel_vocrest_math::numeric::round_to<std::int64_t>(z * spread->sigma * document.sample_rate);
            // The request holds the existing start shift plus the new one, so timing accumulates
            // too. An id that names no note starts from 0 and is still requested.
            const std::int64_t base = note != nullptr ? note->edits.time.start_delta : 0;
            requests.push_back({id, zandrel_vocrest_model::add_positions(base, shift)});
        }
    }
    // Applying after the loop keeps these moves out of the start shifts read above. For pitch the
    // list is empty.
    apply_moves(document, planned_moves(document, requests));
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_random_deviations() {
    return command<Random>({.name = "macro.random_deviations",
                            .doc = "Add Random Deviations of pitch or timing (subtle, moderate, drastic), seeded from "
                                   "the project.",
                            .body = random_deviations, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_macro
