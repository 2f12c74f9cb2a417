// One entry of the command table (`CommandSpec`) and `command`, which builds an entry from a
// command's row: its name, help text, body and flags. The handler reads the JSON arguments
// into the body's argument record ("invalid arguments: {name}: {message}" when they do not
// fit) and calls the body, `read_args` reads them the same way without running anything, and
// the schema is the record's JSON Schema.
//
// A command lives in one file of its family, `families/<family>/src/<command>.cpp`, holding
// its argument struct, the struct's record, its body and `row_<command>()`, which returns
//     command<SetPitch>({.name = "note.set_pitch", .doc = "...", .body = set_pitch,
//                        .undo = Undo::snapshot});
// The family's `specs()` is generated from its file list (see `zandrel_vocrest_command_family`).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_commands {

/// The handler of a command: the session for the length of one command and the arguments.
using Handler = std::function<CmdResult<Value>(Session&, Value)>;

/// Whether running a command first takes an undo snapshot of the document.
enum class Undo : unsigned char {
    none,       // not undoable: a failure (or a throw) still puts the document back
    snapshot,   // undoable: the snapshot joins the undo history when the command succeeds
};

/// What a successful command does to the tempo map's origin.
enum class TempoEffect : unsigned char {
    by_change,      // the origin becomes "user" when the command changed the map
    keeps_origin,   // the command settles the origin itself (opening, detecting, undoing)
    makes_user,     // the origin becomes "user" whether or not the map changed
};

/// What a successful run of a command may have changed, which tells a front end whether to
/// raise its revision and tell its host. An undoable command always counts as `document`.
enum class Changes : unsigned char {
    nothing,    // reads, the view, the transport
    session,    // not what is heard or saved but the history, the file or the clipboard that
                // the editor's host shows (title, undo list)
    document,   // the document: every undoable command, undo and redo, and the options the
                // renderer plays and the project saves (the editing mix)
    replaces,   // the whole document: opened, made new, reverted, its audio replaced
};

/// What a front end with a window does with a command itself, beside running it through the
/// table or in its place: a set of flags, none for most commands.
enum class FrontEnd : std::uint16_t {
    none = 0,
    /// Named no "path", it opens the path window for one instead of running.
    asks_for_path = 1u << 0,
    /// Named no "path" and run on a project without a file, it opens Save As for one.
    names_untitled = 1u << 1,
    /// It saves the project: its path window is Save As, and what waited for a save goes on
    /// once it ran.
    saves = 1u << 2,
    /// A window that keeps several projects runs it as a tab action: a project named by "path"
    /// opens in a tab, a command that names none opens a new one.
    opens_tab = 1u << 3,
    /// It replaces the one document: a plug-in window asks about unsaved changes first.
    replaces_document = 1u << 4,
    /// A window that keeps several projects closes its active tab.
    closes_tab = 1u << 5,
    /// A window that keeps several projects asks about unsaved work and closes.
    closes_window = 1u << 6,
    /// The path it names goes to the front of the recent files.
    remembered = 1u << 7,
    /// A file it named and could not read is told as an open failure.
    reads_file = 1u << 8,
    /// It reads its recording on a thread of its own where the host detects in the background.
    imports = 1u << 9,
    /// Its detection leaves a sidecar beside the audio (an import only without "no_detect").
    leaves_sidecar = 1u << 10,
    /// A recording of the project it opened that is missing is said, and relinking it asked for.
    checks_recordings = 1u << 11,
    /// The default reference pitch it sets is stored as the preference too.
    writes_preference = 1u << 12,
};

constexpr FrontEnd operator|(FrontEnd a, FrontEnd b) {
    return static_cast<FrontEnd>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
/// Whether `set` holds every flag of `flag`.
constexpr bool has(FrontEnd set, FrontEnd flag) {
    return (static_cast<std::uint16_t>(set) & static_cast<std::uint16_t>(flag)) == static_cast<std::uint16_t>(flag);
}

/// One entry of the command table. Built once per process and never changed.
struct CommandSpec {
    std::string_view name;
    std::string_view doc;
    Value (*schema)() = nullptr;   // the JSON Schema of the argument record
    /// Reads arguments into the argument record, as the handler does, and drops the record:
    /// the reader's error when they do not fit (null when the entry has no record).
    zandrel_vocrest_math::Result<void> (*read_args)(const Value& args) = nullptr;
    /// The members of the arguments that name a file the command writes (marked `.output`
    /// in the record), as given; null when the record marks none. Arguments that do not read
    /// name none (the handler refuses them).
    std::vector<zandrel_vocrest_json::OutputMember> (*outputs)(const Value& args) = nullptr;
    Handler handler;
    Undo undo = Undo::none;
    TempoEffect tempo = TempoEffect::by_change;
    Changes changes = Changes::nothing;
    FrontEnd front_end = FrontEnd::none;

    bool undoable() const { return undo == Undo::snapshot; }
    /// A front end renders the document again after a successful run.
    bool needs_render() const { return changes == Changes::document || changes == Changes::replaces; }
    /// A front end draws again what it shows after a successful run.
    bool needs_redraw() const { return changes != Changes::nothing; }
};

/// The ranges that command arguments of one kind share, each given once: a field states
/// `.range(-arg_range::samples, arg_range::samples)` and its schema shows the bounds.
namespace arg_range {
/// A position or span end on the timeline, in samples: the longest render (2^31 frames).
inline constexpr double samples = zandrel_vocrest_model::position_bound;
/// The longest time window a view shows, in samples, and the times a view may be zoomed
/// around: the longest render with a whole zoomed-out view either side of it.
inline constexpr double view_length = 1.0e10;
inline constexpr double view_samples = samples + view_length;
/// A time on the timeline in seconds: the longest render at the lowest rate, about 149 hours.
inline constexpr double seconds = samples / 4000.0;
/// A beat of the tempo map, either way: a million beats (over 16 hours at 999 BPM).
inline constexpr double beats = 1.0e6;
/// A bar number, either way.
inline constexpr double bars = 1.0e6;
/// A pitch in cents, MIDI 0 to 127, and the pitches a view may show either way of it.
inline constexpr double pitch_cents = 12700.0;
inline constexpr double view_cents = 2.0 * pitch_cents;
/// A tempo in beats per minute.
inline constexpr double min_bpm = 10.0, max_bpm = 999.0;
/// A reference pitch (A4) in Hz.
inline constexpr double min_reference_hz = 380.0, max_reference_hz = 500.0;
/// Semitones of a transposition, either way: four octaves.
inline constexpr double semitones = 48.0;
/// The upper part of a time signature.
inline constexpr double signature_parts = 64.0;
}  // namespace arg_range

/// The argument record of commands without arguments; any member is refused.
struct NoArgs {};

/// A command body: the session and the decoded record, giving the result or an error.
template <typename Args>
using Body = CmdResult<Value> (*)(Session&, Args);

/// What a command file states about its command; `command` turns it into a table entry.
template <typename Args>
struct Row {
    std::string_view name;
    std::string_view doc;
    Body<Args> body = nullptr;
    Undo undo = Undo::none;
    TempoEffect tempo = TempoEffect::by_change;
    Changes changes = Changes::nothing;   // `document` whatever it says when `undo` snapshots
    FrontEnd front_end = FrontEnd::none;
};

/// Command arguments read into an `Args` record: the record's reading, which refuses a number
/// outside its range; a number of a stored record (a span, a chord) outside its held range,
/// which a file's reading keeps and holds; then, for a record whose members must also fit
/// together (an amount whose bounds depend on another member), its description's
/// `static std::optional<std::string> check(const Args&)`.
template <typename Args>
zandrel_vocrest_math::Result<Args> read_arguments(const Value& args) {
    auto record = zandrel_vocrest_json::from_args<Args>(args);
    if (!record) return record;
    if (auto refused = zandrel_vocrest_json::outside_held_range(*record, ""))
        return zandrel_vocrest_math::fail(std::move(*refused));
    if constexpr (requires { zandrel_vocrest_json::Record<Args>::check(*record); })
        if (auto refused = zandrel_vocrest_json::Record<Args>::check(*record))
            return zandrel_vocrest_math::fail(std::move(*refused));
    return record;
}

/// Whether `args` read into an `Args` record (the `read_args` of a command's entry).
template <typename Args>
zandrel_vocrest_math::Result<void> reads_into(const Value& args) {
    auto record = read_arguments<Args>(args);
    if (!record) return zandrel_vocrest_math::fail(std::move(record).error());
    return zandrel_vocrest_math::ok();
}

/// The marked output members of `args` read into an `Args` record (the `outputs` of an entry).
template <typename Args>
std::vector<zandrel_vocrest_json::OutputMember> outputs_in(const Value& args) {
    auto record = zandrel_vocrest_json::from_args<Args>(args);
    if (!record) return {};
    return zandrel_vocrest_json::output_members(*record);
}

/// The table entry of a command whose arguments decode into `Args`.
template <typename Args>
CommandSpec command(Row<Args> row) {
    CommandSpec spec;
    spec.name = row.name;
    spec.doc = row.doc;
    spec.schema = &zandrel_vocrest_json::schema<Args>;
    spec.read_args = &reads_into<Args>;
    if constexpr (zandrel_vocrest_json::has_output_members<Args>()) spec.outputs = &outputs_in<Args>;
    spec.undo = row.undo;
    spec.tempo = row.tempo;
    spec.changes = row.undo == Undo::snapshot ? Changes::document : row.changes;
    spec.front_end = row.front_end;
    spec.handler = [name = row.name, body = row.body](Session& session, Value args) -> CmdResult<Value> {
        auto record = read_arguments<Args>(args);
        if (!record) return invalid_args(name, std::move(record).error());
        return body(session, std::move(*record));
    };
    return spec;
}

/// The table entry of a command a front end answers itself, from its channel's own table or
/// its editor window: the name, help and argument record are the table's, the body is the
/// front end's. It changes nothing the table knows of, and run through the table it is
/// unknown there ("unknown command {name}"), as it is to every front end that does not answer
/// it.
template <typename Args>
CommandSpec answered_by_front_end(std::string_view name, std::string_view doc, FrontEnd front_end = FrontEnd::none) {
    CommandSpec spec = command<Args>({.name = name, .doc = doc, .changes = Changes::nothing, .front_end = front_end});
    spec.handler = [name](Session&, Value) -> CmdResult<Value> {
        return cmd_fail(CmdError::unknown_command(std::string(name)));
    };
    return spec;
}

}  // namespace zandrel_vocrest_commands

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::NoArgs> {
    static constexpr std::string_view name = "NoArgs";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list();
};
