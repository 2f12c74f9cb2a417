// The program's own scale files (".mts"): one pretty-printed JSON object holding a scale, the
// reference pitch when it was saved, a name, category and comment for listings, and the marks
// of which aspects replace the project's when the file is opened. Also the reader of any scale
// file (Scala ".scl" files by their extension) and the listings of a folder's scale files.
//
// Pure functions of the file system: no session, no state, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_commands::cmd_scale {

/// Which aspects of a stored scale replace the project's when the file is opened.
struct Relevance {
    bool tonic = true;
    bool mode = true;      // the kinds and names of the degrees
    bool tuning = true;    // the cents of the degrees, the period and the tonic offset
    bool pitch = false;    // the stored reference pitch
    bool stretch = true;

    friend bool operator==(const Relevance&, const Relevance&) = default;
};

/// The whole content of one scale file.
struct ScaleFile {
    std::string format;
    std::uint32_t version = 1;
    std::string name;
    std::string category;
    std::string comment;
    Relevance relevant;
    double reference_pitch = 440.0;
    zandrel_vocrest_model::Scale scale;

    friend bool operator==(const ScaleFile&, const ScaleFile&) = default;
};

/// The format tag written, and the older tag still read.
inline constexpr std::string_view format_tag = "zandrel-vocrest-scale";
inline constexpr std::string_view former_format_tag = "melvark-scale";

/// A scale file's record. Fails with the system's text when the file cannot be read, with
/// "{path}: {message}" when it is not JSON of the record (the message ends with the line and
/// column), and with "{path} is not a Zandrel - Vocrest scale file" for another format tag. A
/// stored tonic of 12 or more is taken modulo 12.
CmdResult<ScaleFile> read_scale_file(const std::filesystem::path& path);

/// A scale read by `read_any_scale_file`.
struct AnyScale {
    zandrel_vocrest_model::Scale scale;
    bool own_file = false;                  // one of the program's scale files
    std::optional<double> reference_pitch;  // the file's, for the program's own files
};

/// A path whose extension is "scl" in any letter case is a Scala scale built on `tonic`; any
/// other path is one of the program's scale files (`read_scale_file`).
CmdResult<AnyScale> read_any_scale_file(const std::filesystem::path& path, std::uint8_t tonic);

/// The file text of a record: pretty-printed, members in record order, no final line break.
/// Fails for a number that is not finite or text that is not UTF-8, which would not read back.
CmdResult<std::string> scale_file_text(const ScaleFile& file);

/// One listed scale file.
struct ScaleEntry {
    std::filesystem::path path;
    std::string name;
    std::string category;
    std::string comment;

    friend bool operator==(const ScaleEntry&, const ScaleEntry&) = default;
};

/// The program's scale files directly in `dir` (category "User") and in each of its
/// subfolders (the subfolder's name is the category), sorted by category and then name as
/// bytes, stably. Unreadable folders and files are left out; never fails.
std::vector<ScaleEntry> list_scale_files(const std::string& dir);
/// The same for Scala files (".scl" in any case; category "External" directly in `dir`), each
/// with its description line as the comment (empty when the file cannot be read as text).
std::vector<ScaleEntry> list_scala_files(const std::string& dir);
/// A path as display text: bytes that are not UTF-8 become U+FFFD.
std::string display(const std::filesystem::path& path);

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::Relevance> {
    using T = zandrel_vocrest_commands::cmd_scale::Relevance;
    static constexpr std::string_view name = "Relevance";
    static constexpr std::string_view description =
        "Which aspects of a saved scale are relevant when it is opened again (the checkmarks of Save Scale As).";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("tonic", &T::tonic), field("mode", &T::mode),
                                                   field("tuning", &T::tuning), field("pitch", &T::pitch),
                                                   field("stretch", &T::stretch));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::ScaleFile> {
    using T = zandrel_vocrest_commands::cmd_scale::ScaleFile;
    static constexpr std::string_view name = "ScaleFile";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("format", &T::format).required(), field("version", &T::version).required(),
        field("name", &T::name).required(), field("category", &T::category).required(),
        field("comment", &T::comment).required(), field("relevant", &T::relevant).required(),
        field("reference_pitch", &T::reference_pitch).required(), field("scale", &T::scale).required());
};
