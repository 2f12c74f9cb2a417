// scale.save_file: the Scale window's Save Scale As, the project scale as one of the program's
// scale files.
#include <filesystem>
#include <system_error>

#include "common/merge.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_commands/scale_edit.h"
#include "zandrel_vocrest_math/white_space.h"

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

// Assembles a scale file from the project scale, the reference pitch and the caller's labels,
// turns it into text and writes it out. The session is only read, so the command carries no undo
// mode. The text is produced before the disk is touched, which means a scale that can't be written
// as text leaves no folder or file behind.
struct SaveFile {
    std::string path;
    std::optional<std::string> name;
    std::string category;
    std::string comment;
    Relevance relevant;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_scale

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_scale::SaveFile> {
    using T = zandrel_vocrest_commands::cmd_scale::SaveFile;
    static constexpr std::string_view name = "SaveFile";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    using Kind = zandrel_vocrest_commands::util::FileKind;
    // Only path is required; an absent category or comment stays an empty string, and an absent
    // relevant keeps the defaults of its type.
    static constexpr auto fields = field_list(
        field("path", &T::path).required().output(zandrel_vocrest_commands::util::word_of(Kind::scale)),
        field("name", &T::name).describe("The scale's name; the project scale's name when absent."),
        field("category", &T::category), field("comment", &T::comment), field("relevant", &T::relevant));
};

namespace zandrel_vocrest_commands::cmd_scale {

namespace {

CmdResult<Value> save_file(Session& session, SaveFile args) {
    ScaleFile file;
    file.format = std::string(format_tag);
    file.version = 1;
    // A copy, so that the name given below changes the file and not the project.
    file.scale = session.document.scale;
    // A name of nothing but white space counts as absent. Trimming serves the test alone: a name
    // with spaces around it is stored with them.
    if (args.name && !zandrel_vocrest_math::text::trim_white_space(*args.name).empty()) file.scale.name = *args.name;
    file.name = file.scale.name;
    file.category = std::move(args.category);
    file.comment = std::move(args.comment);
    file.relevant = args.relevant;
    file.reference_pitch = session.document.reference_pitch;
    auto text = scale_file_text(file);
    if (!text) return cmd_fail(std::move(text).error());

    // A bare file name such as "a.mts" has an empty parent path, and there is no folder to create.
    const std::filesystem::path folder = std::filesystem::path(args.path).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        // The overload with an error code reports a failure without throwing. Its return value is
        // false for a folder that already exists, so the error code is what decides.
        std::filesystem::create_directories(folder, error);
        if (error) return failed(folder.string() + ": " + error.message());
    }
    if (auto written = scale_edit::write_file(args.path, *text); !written) return cmd_fail(std::move(written).error());
    return Value::object({{"name", file.name}, {"path", args.path}});
}

}  // namespace

CommandSpec row_save_file() {
    return command<SaveFile>(
        {.name = "scale.save_file",
         .doc = "Scale window Save Scale As: write the project scale to a Zandrel - Vocrest scale file (.mts) with a "
                "name, category, comment and the aspects that are relevant when it is opened again.",
         .body = save_file});
}

}  // namespace zandrel_vocrest_commands::cmd_scale
