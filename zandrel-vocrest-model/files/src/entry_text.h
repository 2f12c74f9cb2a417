// Reading an archive entry as it inflates (a JSON record, a detection block), so that the
// memory a load takes follows the data read, not the size of the entry (an entry of 2 GiB of
// white space holds nothing and takes nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/byte_sink.h"
#include "zandrel_vocrest_model/format_error.h"
#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model::entry_text {

/// Reads the entry named `name` with `read_content` (a `ByteSource` over the entry as it
/// inflates and the size the entry may be, to a `Result<T, FormatError>`), or none when the
/// archive has no such entry. A damaged entry fails as `zip::read_entry` would, even where its
/// content fails to read first (the rest is read to find out).
template <typename T, typename Read>
zandrel_vocrest_math::Result<std::optional<T>, FormatError> read_content(const zip::ZipArchive& archive,
                                                                         const std::string& name, Read&& read_content) {
    using zandrel_vocrest_math::fail;
    auto opened = zip::EntryReader::open(archive, name);
    if (!opened) return fail(std::move(opened.error()));
    if (!*opened) return std::optional<T>{};
    zip::EntryReader& entry = **opened;
    std::optional<FormatError> damage;
    const ByteSource source = [&](std::span<std::uint8_t> into) -> std::size_t {
        if (damage) return 0;
        auto got = entry.read(into);
        if (!got) {
            damage = std::move(got.error());
            return 0;
        }
        return *got;
    };
    auto value = read_content(source, entry.reserve_bytes());
    if (!damage) {
        // The rest is read even after a good value: its checksum and length are checked at
        // the end of the entry.
        std::vector<std::uint8_t> rest(std::size_t{1} << 16);
        while (source(rest) > 0) {
        }
    }
    if (damage) return fail(std::move(*damage));
    if (!value) return fail(std::move(value.error()));
    return std::optional<T>(std::move(*value));
}

/// Reads the entry named `name` with `read` (a `zandrel_vocrest_json::TextReader&` to a
/// `Result<T>`), or none when the archive has no such entry. A damaged entry fails as
/// `zip::read_entry` would, even where its text fails first (the rest is read to find out);
/// a text that does not read fails with `json`, "{name}: " and the reader's message.
template <typename T, typename Read>
zandrel_vocrest_math::Result<std::optional<T>, FormatError> read(const zip::ZipArchive& archive, const std::string& name,
                                                                 Read&& read_record) {
    return read_content<T>(archive, name, [&](const ByteSource& source, std::uint64_t) -> zandrel_vocrest_math::Result<T, FormatError> {
        zandrel_vocrest_json::TextReader reader(zandrel_vocrest_json::TextReader::TextSource([&](std::span<char> into) {
            return source(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(into.data()), into.size()));
        }));
        auto value = read_record(reader);
        if (!value) return zandrel_vocrest_math::fail(FormatError::json(name + ": " + value.error().message));
        return std::move(*value);
    });
}

}  // namespace zandrel_vocrest_model::entry_text
