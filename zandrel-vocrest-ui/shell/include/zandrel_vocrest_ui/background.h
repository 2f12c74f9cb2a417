// Note detection of freshly imported audio on threads of their own: the editor imports without
// detection, starts the detection beside the window, shows one progress row per running
// detection in the status region, and installs each finished result into the session on the
// editor's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/session_mutex.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_commands::cmd_source {
struct DetectJob;
}

namespace zandrel_vocrest_ui::background {

using zandrel_vocrest_commands::Session;
using zandrel_vocrest_commands::cmd_source::DetectJob;

/// One background detection. Dropping a record whose thread still runs (the editor window
/// closes) raises its cancel flag and waits for the thread to stop at its next progress
/// report: nothing is installed, the source stays without notes, and no thread outlives the
/// window.
class Running {
public:
    /// Starts a thread "zandrel-vocrest-detect" that runs the job. When no thread can be
    /// started, the record has none and the next poll drops it silently.
    static Running start(DetectJob job, std::string label);

    Running();
    Running(Running&&) noexcept;
    Running& operator=(Running&&) noexcept;
    ~Running();

    void cancel();
    bool cancelled() const;
    /// The last finished fraction the detection reported, 0 to 1.
    float fraction() const;
    const std::string& label() const { return label_; }
    /// The thread has ended, or there never was one.
    bool finished() const;

    /// What the thread left: the job and its detection, or none (stopped early, failed, or
    /// never started). Only once `finished`; joins the thread.
    struct Outcome;
    std::optional<Outcome> take();

private:
    // What the thread and the record share; the thread, which, dropped unjoined, is asked to
    // stop and joined.
    struct Shared;
    struct Thread;

    std::string label_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Thread> thread_;
};

struct PollResult {
    bool installed = false;
    std::vector<std::string> messages;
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
/// those that were not cancelled, each under the session lock taken for it alone and behind
/// an undo entry "source.detect", with the source's sidecar written (`write_sidecar`).
/// Messages: "detection of {label}: {error or warning}".
PollResult poll(std::vector<Running>& running, SessionMutex session_mutex, Session& session);

/// One row per entry: "Detecting {label}: {percent}%" and a "Cancel Detection" key; with any
/// row, a repaint in 100 ms so the percentages move without input.
void show(toolkit::Area& area, std::vector<Running>& running, const style::Palette& palette);

/// The label of an import path: its file name, invalid UTF-8 replaced; empty without one.
std::string label_of(std::string_view path);

}  // namespace zandrel_vocrest_ui::background
