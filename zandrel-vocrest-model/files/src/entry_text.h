// Reading a JSON record from an archive entry as it inflates, so that the memory a load takes
// follows the data parsed, not the size of the text (an entry of 2 GiB of white space holds
// nothing and takes nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/format_error.h"
#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model::entry_text {

/// Reads the entry named `name` with `read` (a `zandrel_vocrest_json::TextReader&` to a
/// `Result<T>`), or none when the archive has no such entry. A damaged entry fails as
/// `zip::read_entry` would, even where its text fails first (the rest is read to find out);
/// a text that does not read fails with `json`, "{name}: " and the reader's message.
template <typename T, typename Read>
zandrel_vocrest_math::Result<std::optional<T>, FormatError> read(const zip::ZipArchive& archive, const std::string& name,
                                                                 Read&& read_record) {
    using zandrel_vocrest_math::fail;
    auto opened = zip::EntryReader::open(archive, name);
    if (!opened) return fail(std::move(opened.error()));
    if (!*opened) return std::optional<T>{};
    zip::EntryReader& entry = **opened;
    std::optional<FormatError> damage;
    zandrel_vocrest_json::TextReader reader(
        zandrel_vocrest_json::TextReader::TextSource([&](std::span<char> into) -> std::size_t {
            if (damage) return 0;
            auto got = entry.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(into.data()), into.size()));
            if (!got) {
                damage = std::move(got.error());
                return 0;
            }
            return *got;
        }));
    auto value = read_record(reader);
    if (!value && !damage) {
        std::vector<std::uint8_t> rest(std::size_t{1} << 16);
        for (;;) {
            auto got = entry.read(rest);
            if (!got) {
                damage = std::move(got.error());
                break;
            }
            if (*got == 0) break;
        }
    }
    if (damage) return fail(std::move(*damage));
    if (!value) return fail(FormatError::json(name + ": " + value.error().message));
    return std::optional<T>(std::move(*value));
}

}  // namespace zandrel_vocrest_model::entry_text
