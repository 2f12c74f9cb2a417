/*
 * Decides whether a command may write to a path, by its extension, by the project's own files and
 * by the file system. One table maps extensions to kinds, and the refusal texts are built from a
 * second set of words for each kind. `check_output` joins three checks, the extension first, and
 * stops at the first refusal. `check_marked_output` tests the project's files first and leaves the
 * folder untested. The checks keep no state, so an answer holds for the moment of the call.
 */
#include "zandrel_vocrest_commands/output_paths.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "zandrel_vocrest_commands/audio_io.h"
#include "zandrel_vocrest_commands/source_files.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/user_file.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/sidecar.h"

namespace zandrel_vocrest_commands::util {

namespace fs = std::filesystem;

namespace {

// One row of the extension table; the extension is in lower case with its dot, the form
// `path::extension` gives.
struct Named {
    std::string_view extension;
    FileKind kind;
};
// Holds extensions that name a kind, not just those that can be written: ".flac" is audio here,
// though `check_audio_path` refuses it. Each kind needs at least one row, since `file_kind_called`
// finds kinds through this table too.
constexpr Named named_kinds[] = {
    {".wav", FileKind::audio},   {".wave", FileKind::audio},  {".aif", FileKind::audio},
    {".aiff", FileKind::audio},  {".aifc", FileKind::audio},  {".flac", FileKind::audio},
    {".mp3", FileKind::audio},   {".ogg", FileKind::audio},   {".oga", FileKind::audio},
    {".opus", FileKind::audio},  {".m4a", FileKind::audio},   {".caf", FileKind::audio},
    {".mid", FileKind::midi},    {".midi", FileKind::midi},   {".smf", FileKind::midi},
    {".json", FileKind::json},   {".txt", FileKind::text},
    {".zandrel-vocrest", FileKind::project},
    {".zandrel-vocrest-analysis", FileKind::sidecar},
    {".scl", FileKind::scala_scale},  {".kbm", FileKind::scala_mapping}, {".mts", FileKind::scale},
};



// The pieces `refuse_named` puts together. `what` stands both after "cannot write" and before "is
// written as", so it must read well in both places.
struct KindText {
    std::string_view what;     // "MIDI"
    std::string_view written;  // "as .mid or .midi"
    std::string_view article;  // "a MIDI extension"
};
KindText text_of(FileKind kind) {
    switch (kind) {
        case FileKind::audio: return {"audio", ".wav, .aif, .aiff or .aifc", "an audio extension"};
        case FileKind::midi: return {"MIDI", ".mid or .midi", "a MIDI extension"};
        case FileKind::json: return {"JSON", ".json", "a JSON extension"};
        case FileKind::text: return {"text", ".txt", "a text extension"};
        case FileKind::project: return {"a project", ".zandrel-vocrest", "the project extension"};
        case FileKind::sidecar: return {"an analysis sidecar", ".zandrel-vocrest-analysis", "the sidecar extension"};
        case FileKind::scala_scale: return {"a Scala scale", ".scl", "the Scala scale extension"};
        case FileKind::scala_mapping: return {"a Scala keyboard mapping", ".kbm", "the Scala keyboard mapping extension"};
        case FileKind::scale: return {"a scale file", ".mts", "the scale file extension"};
    }
    // Reached just for a value that is none of the enumerators; the texts are then empty.
    return {};
}

// "cannot write MIDI as .wav, an audio extension; MIDI is written as .mid or .midi"
CmdResult<void> refuse_named(const fs::path& path, FileKind kind, FileKind named) {
    const KindText wanted = text_of(kind);
    return invalid_args("cannot write " + std::string(wanted.what) + " as " + path.extension().string() + ", " +
                        std::string(text_of(named).article) + "; " + std::string(wanted.what) + " is written as " +
                        std::string(wanted.written));
}

}  // namespace

std::optional<FileKind> file_kind_called(std::string_view word) {
    // Several rows share a kind, but they give the same word, so the first match is as good as a
    // later one.
    for (const Named& named : named_kinds)
        if (word_of(named.kind) == word) return named.kind;
    return std::nullopt;
}

std::optional<FileKind> kind_named_by(const fs::path& path) {
    const std::string extension = path.extension().string();
    // Equal length turns the suffix test into a whole match without regard to case: ".WAV" matches
    // ".wav". `extension` takes the part from the last dot, so "mix.wav.mid" counts as MIDI, and a
    // file called just ".wav" has no extension.
    for (const Named& named : named_kinds)
        if (extension.size() == named.extension.size() &&
            zandrel_vocrest_math::text::ends_with_ignoring_case(extension, named.extension))
            return named.kind;
    return std::nullopt;
}

CmdResult<void> check_extension(const fs::path& path, FileKind kind) {
    // Audio needs the stricter test: through the table, "r.mp3" would pass as audio although no
    // writer here produces it.
    if (kind == FileKind::audio) return check_audio_path(path);
    const auto named = kind_named_by(path);
    if (!named || *named == kind) return {};
    return refuse_named(path, kind, *named);
}

CmdResult<void> check_writable(const fs::path& path) {
    // A path that stands for a stream of the process has no folder to test, so it passes before
    // the file system is asked.
    if (zandrel_vocrest_model::atomic_write::stream_descriptor(path)) return {};
    std::error_code error;
    // Tested ahead of the folder check, which looks at the parent and would accept a directory
    // lying in a writable one.
    if (fs::is_directory(path, error)) return failed(path.string() + ": " + system_text(EISDIR));
    // A write through a link replaces the file it points to, beside that file.
    auto resolved = zandrel_vocrest_model::atomic_write::resolve_links(path);
    if (!resolved) return failed(std::move(resolved).error());
    // A pipe or a device is written in place: it is the one to be writable, not its folder.
    const fs::file_type type = fs::status(*resolved, error).type();
    if (type == fs::file_type::fifo || type == fs::file_type::character) {
        if (::access(resolved->c_str(), W_OK) != 0) return failed(path.string() + ": " + system_text(errno));
        return {};
    }
    fs::path folder = resolved->parent_path();
    // A bare name such as "out.mid" has an empty parent, which `access` would report as missing;
    // "." stands for the working folder.
    if (folder.empty()) folder = ".";
    // Adding a name to a folder takes both write and search permission on it. The permissions of
    // an existing regular file are not asked, because it is replaced rather than opened for
    // writing.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return failed(path.string() + ": " + system_text(errno));
    return {};
}

CmdResult<void> check_not_project_input(const zandrel_vocrest_model::Document& document,
                                        const std::optional<std::string>& project_path, const fs::path& path,
                                        FileKind kind) {
    // A stream of the process is written as one, never replaced (atomic_write.h).
    if (zandrel_vocrest_model::atomic_write::stream_descriptor(path)) return {};
    std::error_code error;
    // A path where nothing exists cannot be the same file as a project input, so a new file passes
    // without further tests.
    if (!fs::exists(path, error)) return {};
    if (kind != FileKind::project && project_path && same_file(path, *project_path))
        return failed(path.string() + ": is the project file; write elsewhere");
    // Without a project path the folder is empty, and the candidates then resolve against the
    // working folder.
    const fs::path folder = project_path ? fs::path(*project_path).parent_path() : fs::path();
    for (const auto& source : document.sources) {
        const std::vector<fs::path> tried = candidates(source.path, folder);
        for (std::size_t i = 0; i < tried.size(); ++i) {
            // The sidecar is tested beside every candidate place and by identity alone, with no
            // look at its content.
            if (kind != FileKind::sidecar && same_file(path, zandrel_vocrest_model::sidecar_path(tried[i])))
                return failed(path.string() + ": is the analysis sidecar of the project's source " + source.path +
                              "; write elsewhere");
            // The first two candidates are the stored path itself and are refused whatever they
            // hold. The later ones merely share the file name, so "audio/take.wav" is refused just
            // when its hash matches. Testing identity first means that a file is hashed only if it
            // is the one about to be written.
            if (same_file(path, tried[i]) && (i < candidates_by_path || holds(tried[i], source.sha256)))
                return failed(path.string() + ": is the source recording of the project; write elsewhere");
        }
    }
    return {};
}

CmdResult<void> check_marked_output(const zandrel_vocrest_model::Document& document,
                                    const std::optional<std::string>& project_path, const fs::path& path,
                                    FileKind kind) {
    // Runs first so that MIDI aimed at the project's "take.wav" is reported as hitting the source
    // recording, not as a wrong extension.
    if (auto checked = check_not_project_input(document, project_path, path, kind); !checked) return checked;
    // Goes by the table for audio too, so audio to ".flac" passes here, while `check_extension`
    // refuses it.
    if (const auto named = kind_named_by(path); named && *named != kind) return refuse_named(path, kind, *named);
    return {};
}

CmdResult<void> check_output(const zandrel_vocrest_model::Document& document,
                             const std::optional<std::string>& project_path, const fs::path& path, FileKind kind) {
    if (auto checked = check_extension(path, kind); !checked) return checked;
    if (auto checked = check_not_project_input(document, project_path, path, kind); !checked) return checked;
    return check_writable(path);
}

bool is_project_file(const fs::path& path) {
    // The local header's signature at the start, and the entry's name in the central directory,
    // which a project keeps in its last few kilobytes.
    constexpr std::uint64_t directory_reach = std::uint64_t{1} << 16;
    auto opened = zandrel_vocrest_math::user_file::open_regular(path);
    if (!opened) return false;
    char head[4] = {};
    // A file shorter than four bytes gives a short read and is no project. The view needs its
    // length because `head` has no terminating zero.
    if (::pread(opened->fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        std::string_view(head, sizeof head) != std::string_view("PK\x03\x04", 4))
        return false;
    auto tail = zandrel_vocrest_math::user_file::read_tail(path, directory_reach);
    // Looks for the name anywhere in the tail, without parsing the directory; a failed read counts
    // as no project.
    return tail && tail->find("project.json") != std::string::npos;
}

}  // namespace zandrel_vocrest_commands::util
