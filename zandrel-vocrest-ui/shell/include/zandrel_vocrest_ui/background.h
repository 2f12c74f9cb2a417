// Imports and note detection on threads of their own: an import reads (decodes and hashes) its
// file beside the window and is placed into the document in one short step under the session
// lock; its detection then runs beside the window too. One progress row per running import or
// detection in the status region; each finished result is installed into the session on the
// editor's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/session_mutex.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_commands::cmd_source {
struct DetectJob;
struct ReadTake;
}

namespace zandrel_vocrest_ui::background {

using zandrel_vocrest_commands::Session;
using zandrel_vocrest_commands::cmd_source::DetectJob;

/// An import to read beside the window: the file, the `source.import` arguments it is placed
/// with (their "path" the file), the rate to read it at, and the detection to start after it.
struct ImportRequest {
    std::string path;
    zandrel_vocrest_json::Value args;
    /// The document's rate when it holds audio or tracks already; none: the file's own.
    std::optional<std::uint32_t> rate;
    bool detect = true;
    std::optional<zandrel_vocrest_model::Algorithm> algorithm;   // none: the source's own choice
    /// The project tab it goes into (`Projects::live_tab` when it was asked for).
    std::uint64_t tab = 0;
};

/// The import of `path` with `args` (the `source.import` arguments, "no_detect" kept) as the
/// session would place it now: read at the document's rate once it holds audio or tracks,
/// detected afterwards unless "no_detect" says not to, with its "algorithm". The session is
/// locked.
ImportRequest import_request(const Session& session, zandrel_vocrest_json::Value args);

/// One background import or detection. Dropping a record whose thread still runs (the editor
/// window closes) raises its cancel flag and waits for the thread to stop at its next progress
/// report: nothing is installed (an import adds nothing, a source stays without notes), and
/// no thread outlives the window.
class Running {
public:
    /// Starts a thread "zandrel-vocrest-detect" that runs the job. When no thread can be
    /// started, the record has none and the next poll drops it silently.
    static Running start(DetectJob job, std::string label);
    /// Starts a thread "zandrel-vocrest-read" that reads the import's file
    /// (`cmd_source::read_take`). When no thread can be started, the next poll says so.
    static Running start_import(ImportRequest request, std::string label);

    Running();
    Running(Running&&) noexcept;
    Running& operator=(Running&&) noexcept;
    ~Running();

    void cancel();
    bool cancelled() const;
    /// The last finished fraction the import or detection reported, 0 to 1.
    float fraction() const;
    const std::string& label() const { return label_; }
    /// An import (reading its file), not a detection.
    bool importing() const { return import_.has_value(); }
    /// What an import places once read; none for a detection.
    const std::optional<ImportRequest>& import_request() const { return import_; }
    /// The thread has ended, or there never was one.
    bool finished() const;

    /// What the thread left: the job and its detection, or none (stopped early, failed, or
    /// never started); for an import the take read or why it could not be. Only once
    /// `finished`; joins the thread.
    struct Outcome;
    std::optional<Outcome> take();

private:
    // What the thread and the record share; the thread, which, dropped unjoined, is asked to
    // stop and joined.
    struct Shared;
    struct Thread;

    // A record whose thread runs `work` (named `thread_name`), which leaves its outcome in
    // the shared state; without a thread, `no_thread` is that outcome.
    static Running launch(std::string label, std::function<void(Shared&)> work, const char* thread_name,
                          std::optional<Outcome> no_thread);

    std::string label_;
    std::optional<ImportRequest> import_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Thread> thread_;
};

struct PollResult {
    bool installed = false;
    std::vector<std::string> messages;
    /// The imports that failed: their path and error.
    std::vector<std::pair<std::string, std::string>> failures;
};

/// Starts the detection of a source an import added without one (`Running::start`), with
/// `algorithm` or else the source's present one; fails with the errors of preparing its job
/// (`detect_job`). The session is locked.
zandrel_vocrest_commands::CmdResult<Running> start_detection(const Session& session, std::uint32_t source,
                                                             std::optional<zandrel_vocrest_model::Algorithm> algorithm,
                                                             std::string label);

/// Writes the analysis sidecar of a detected source beside its audio, as the command line's
/// detect does, so the same audio gets its analysis back; one that cannot be written is no
/// failure of the detection. The session is locked.
void write_sidecar(Session& session, std::uint32_t source);

/// Removes every finished entry, keeping the order of the rest, and installs the results of
/// those that were not cancelled, each under the session lock taken for it alone: a detection
/// behind an undo entry "source.detect", with the source's sidecar written (`write_sidecar`);
/// an import as `source.import` places it (its own undo entry), its detection then started
/// and appended. Messages: "detection of {label}: {error or warning}"; for an import
/// "source.import: {error or warning}", its path and error in `failures`. An import asked for
/// in another project tab than the live one (`live_tab`) places nothing and says so.
PollResult poll(std::vector<Running>& running, SessionMutex session_mutex, Session& session,
                std::uint64_t live_tab = 0);

/// One row per entry: "Importing {label}... {percent}%" and a "Cancel Import" key for an
/// import, "Detecting {label}: {percent}%" and a "Cancel Detection" key for a detection; with
/// any row, a repaint in 100 ms so the percentages move without input.
void show(toolkit::Area& area, std::vector<Running>& running, const style::Palette& palette);

/// The label of an import path: its file name, invalid UTF-8 replaced; empty without one.
std::string label_of(std::string_view path);

}  // namespace zandrel_vocrest_ui::background
