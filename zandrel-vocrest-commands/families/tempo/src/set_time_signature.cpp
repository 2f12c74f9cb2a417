// tempo.set_time_signature: a time signature from a bar on.
#include <tuple>

#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// Stores a time signature that starts at a given bar and marks the meter as the project's own. The
// Record bounds each number by itself, then set_time_signature checks the pair with
// valid_signature before it touches the document. The result counts the signature changes held
// afterwards.
struct Signature {
    std::int32_t bar = 0;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::Signature> {
    using T = zandrel_vocrest_commands::cmd_tempo::Signature;
    static constexpr std::string_view name = "Signature";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Bars before bar 0 are accepted; the numerator and denominator start at 1.
    static constexpr auto fields = field_list(field("bar", &T::bar)
        .range(-zandrel_vocrest_commands::arg_range::bars, zandrel_vocrest_commands::arg_range::bars)
        .required(),
                                                   field("numerator", &T::numerator)
                                                       .range(1, zandrel_vocrest_commands::arg_range::signature_parts)
                                                       .required(),
                                                   field("denominator", &T::denominator)
                                                       .range(1, zandrel_vocrest_commands::arg_range::signature_parts)
                                                       .required());
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

CmdResult<Value> set_time_signature(Session& session, Signature args) {
    // Being within range is not enough, because the two parts are also judged together. Refusing
    // here leaves both the signature list and the host flag as they were.
    if (!valid_signature(args.numerator, args.denominator)) return invalid_args("bad time signature");
    auto& document = session.document;
    document.time_signatures.set(args.bar, args.numerator, args.denominator);
    // From here on the meter is no longer reported as supplied by the host.
    document.host_context.meter = false;
    return Value::object({{"changes", static_cast<std::uint64_t>(document.time_signatures.changes.size())}});
}

}  // namespace

// No tempo effect is named, and the body leaves the tempo map alone.
CommandSpec row_set_time_signature() {
    return command<Signature>({.name = "tempo.set_time_signature",
                               .doc = "Set the time signature from a bar on.",
                               .body = set_time_signature,
                               .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
