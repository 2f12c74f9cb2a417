/*
 * Reads, writes and lists scale files. Opening goes by the file name's extension: Scala text is
 * built on the caller's tonic, while the program's own files bring their tonic and reference pitch
 * with them. Both listings run through one folder walk that is handed a gathering function, first
 * for the folder itself and then for each direct subfolder. Errors are returned to the caller when
 * a single file is opened, but during a listing they only shorten the result or leave a comment
 * empty.
 */
#include "zandrel_vocrest_commands/scale_files.h"

#include <algorithm>
#include <system_error>

#include "zandrel_vocrest_commands/scale_edit.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/white_space.h"
#include "zandrel_vocrest_model/scala.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace fs = std::filesystem;
namespace json = zandrel_vocrest_json;
namespace text = zandrel_vocrest_math::text;

// Passing native() on as a std::string needs a platform whose paths are narrow strings, such as
// POSIX; the read calls below rely on this too.
std::string display(const fs::path& path) { return text::utf8_or_replaced(path.native()); }

CmdResult<ScaleFile> read_scale_file(const fs::path& path) {
    auto bytes = scale_edit::read_file(path.native(), false);
    if (!bytes) return cmd_fail(std::move(bytes).error());
    auto record = json::read<ScaleFile>(*bytes);
    if (!record) return failed(display(path), std::move(record).error());
    // The tag is tested after the whole record has parsed, so a JSON file that lacks required
    // members fails with the reader's message, not with this one.
    if (record->format != format_tag && record->format != former_format_tag)
        return failed(display(path) + " is not a Zandrel - Vocrest scale file");
    // A project scale holds a pitch class; a larger stored tonic names the same class.
    record->scale.tonic = static_cast<std::uint8_t>(record->scale.tonic % 12);
    return std::move(*record);
}

namespace {

// The text after the last dot of the file name; none without a dot.
std::optional<std::string> extension_of(const fs::path& path) {
    // Unlike path::extension(), this finds "scl" in a file named just ".scl"; a name that ends in
    // a dot gives an empty extension, not none.
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_scala_extension(const std::optional<std::string>& extension) {
    if (!extension || extension->size() != 3) return false;
    // Only ASCII letters are lowered, by hand, so the result does not depend on the locale.
    std::string lower = *extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "scl";
}

}  // namespace

// The choice rests on the name alone, never on the content. The tonic is used only for Scala text.
CmdResult<AnyScale> read_any_scale_file(const fs::path& path, std::uint8_t tonic) {
    if (is_scala_extension(extension_of(path))) {
        auto contents = scale_edit::read_file(path.native(), true);
        if (!contents) return cmd_fail(std::move(contents).error());
        auto scale = zandrel_vocrest_model::scale::parse_scl(*contents, tonic);
        if (!scale) return failed(path.string(), std::move(scale).error());
        return AnyScale{std::move(*scale), false, std::nullopt};
    }
    auto file = read_scale_file(path);
    if (!file) return cmd_fail(std::move(file).error());
    return AnyScale{std::move(file->scale), true, file->reference_pitch};
}

CmdResult<std::string> scale_file_text(const ScaleFile& file) {
    json::TextWriter writer(json::Style::pretty);
    json::Codec<ScaleFile>::write(writer, file, json::FieldFlags{});
    // The writer keeps a failure instead of stopping, so it must be checked before the text is
    // taken.
    if (writer.failure()) return failed("cannot write the scale file: " + *writer.failure());
    return writer.take();
}

namespace {

// The entries directly inside `dir`, in the order the file system gives them; nothing when the
// folder cannot be read, and entries that cannot be read are skipped.
std::vector<fs::path> entries_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) return out;
    // An error while advancing ends the walk, and the paths gathered up to then are still
    // returned.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        out.push_back(it->path());
    }
    return out;
}

// The description line of Scala text: the first line whose first character after leading
// white space is not "!", trimmed; empty when there is none.
std::string scala_description(std::string_view contents) {
    // For "! x.scl", "!", " Just scale " and "12" on separate lines, the two comment lines are
    // passed over and "Just scale" is returned.
    while (!contents.empty()) {
        const auto end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = text::trim_white_space(line);
        // A blank line counts as an empty description; searching on would return the line after
        // it, such as the note count.
        if (trimmed.empty() || trimmed.front() != '!') return std::string(trimmed);
        // The text ended inside a comment line, so there is no description.
        if (end == std::string_view::npos) break;
        contents.remove_prefix(end + 1);
    }
    return {};
}

// The regular files (links followed) directly inside `dir`: a listing never waits on a pipe or
// reads a device.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (fs::path& path : entries_in(dir)) {
        std::error_code error;
        // The error_code overload answers false when the file cannot be examined, so a broken link
        // is dropped without an exception.
        if (fs::is_regular_file(path, error)) out.push_back(std::move(path));
    }
    return out;
}

// The name and comment come from inside the file, but the category comes from the folder; the
// category stored in the file is not used. The extension must be lower-case ".mts" here.
void collect(const fs::path& dir, const std::string& category, std::vector<ScaleEntry>& entries) {
    for (const fs::path& path : files_in(dir)) {
        if (path.extension() != ".mts") continue;
        auto file = read_scale_file(path);
        if (!file) continue;
        entries.push_back({path, std::move(file->name), category, std::move(file->comment)});
    }
}

// A file that cannot be read stays in the list with an empty comment, unlike in collect. The name
// is the file name without its extension.
void collect_scala(const fs::path& dir, const std::string& category, std::vector<ScaleEntry>& entries) {
    for (const fs::path& path : files_in(dir)) {
        if (!is_scala_extension(extension_of(path))) continue;
        auto contents = scale_edit::read_file(path.native(), true);
        std::string comment = contents ? scala_description(*contents) : std::string();
        entries.push_back({path, text::utf8_or_replaced(path.stem().native()), category, std::move(comment)});
    }
}

using Collect = void (*)(const fs::path&, const std::string&, std::vector<ScaleEntry>&);

std::vector<ScaleEntry> listing(const std::string& dir, const std::string& top_category, Collect gather) {
    std::vector<ScaleEntry> entries;
    gather(dir, top_category, entries);
    for (const fs::path& path : entries_in(dir)) {
        std::error_code error;
        // The walk goes one level down: folders inside a subfolder are not visited.
        if (!fs::is_directory(path, error)) continue;
        gather(path, text::utf8_or_replaced(path.filename().native()), entries);
    }
    // Byte order puts "Z" before "a". Entries equal in category and name stay in the order they
    // were gathered.
    std::stable_sort(entries.begin(), entries.end(), [](const ScaleEntry& a, const ScaleEntry& b) {
        return std::tie(a.category, a.name) < std::tie(b.category, b.name);
    });
    return entries;
}

}  // namespace

std::vector<ScaleEntry> list_scale_files(const std::string& dir) { return listing(dir, "User", collect); }

std::vector<ScaleEntry> list_scala_files(const std::string& dir) { return listing(dir, "External", collect_scala); }

}  // namespace zandrel_vocrest_commands::cmd_scale
