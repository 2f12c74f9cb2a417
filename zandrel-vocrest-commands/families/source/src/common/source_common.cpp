#include "common/source_common.h"

#include <cerrno>
#include <system_error>

#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/user_file.h"
#include "zandrel_vocrest_model/sidecar.h"

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Source;

CmdResult<std::optional<Algorithm>> algorithm_text(const std::string& text) {
    if (text == "auto" || text == "automatic") return std::optional<Algorithm>();
    const auto algorithm = zandrel_vocrest_model::parse_algorithm(text);
    if (algorithm) return std::optional<Algorithm>(*algorithm);
    // The names a user types, the nearest one named when the text looks like a misspelling.
    std::vector<std::string_view> names = {"auto"};
    for (const char* name : zandrel_vocrest_json::Enum<Algorithm>::names) names.emplace_back(name);
    if (const auto nearest = zandrel_vocrest_math::text::nearest_name(text, names))
        return invalid_args("unknown algorithm " + text + ", did you mean " + std::string(*nearest) + "?");
    std::string listed;
    for (const std::string_view name : names) listed += (listed.empty() ? "" : ", ") + std::string(name);
    return invalid_args("unknown algorithm " + text + ", expected one of " + listed);
}

CmdResult<std::string> read_file(const std::string& path) {
    // A curve per frame of a long take stays far below this.
    constexpr std::uint64_t limit = std::uint64_t{64} << 20;
    auto bytes = zandrel_vocrest_math::user_file::read_small(path, limit);
    if (!bytes) return failed(bytes.error().text());
    return std::move(*bytes);
}

// The source the sidecar commands act on: the given id or the document's first source.
CmdResult<Source*> sidecar_source(Session& session, std::optional<std::uint32_t> given) {
    auto id = util::pick_source(session.document, given);
    if (!id) return cmd_fail(std::move(id).error());
    auto* source = session.document.source(*id);
    if (source == nullptr) return invalid_args("no source");
    return source;
}

std::string target_path(const Source& source, const std::optional<std::string>& given) {
    return given ? *given : zandrel_vocrest_model::sidecar_path(source.path).string();
}

}  // namespace zandrel_vocrest_commands::cmd_source
