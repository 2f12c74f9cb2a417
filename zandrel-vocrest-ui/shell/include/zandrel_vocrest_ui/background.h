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
#include "zandrel_vocrest_commands/import_job.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/session_mutex.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::background {

using zandrel_vocrest_commands::Session;
using zandrel_vocrest_commands::import_job::ImportRequest;

/// One background import or detection of the window (`import_job::Job`), its label and the
/// project tab it was asked for in. Dropping a record whose work still runs (the editor window
/// closes) stops the work and waits for it: nothing is installed (an import adds nothing, a
/// source stays without notes), and no thread outlives the window.
class Running {
public:
    /// Reads the import's file beside the window for the tab `tab` (`Projects::live_tab`).
    static Running start_import(ImportRequest request, std::string label, std::uint64_t tab);
    /// A detection beside the window.
    explicit Running(zandrel_vocrest_commands::import_job::Job job, std::string label, std::uint64_t tab = 0)
        : job_(std::move(job)), label_(std::move(label)), tab_(tab) {}

    void cancel() { job_.cancel(); }
    bool cancelled() const { return job_.cancelled(); }
    /// The last finished fraction the import or detection reported, 0 to 1.
    float fraction() const { return job_.fraction(); }
    const std::string& label() const { return label_; }
    /// An import (reading its file), not a detection.
    bool importing() const { return job_.importing(); }
    /// The work has ended (or waits to run when taken).
    bool finished() const { return job_.finished(); }
    std::uint64_t tab() const { return tab_; }
    zandrel_vocrest_commands::import_job::Job& job() { return job_; }

private:
    zandrel_vocrest_commands::import_job::Job job_;
    std::string label_;
    std::uint64_t tab_ = 0;
};

struct PollResult {
    bool installed = false;
    std::vector<std::string> messages;
    /// The imports that failed: their path and error.
    std::vector<std::pair<std::string, std::string>> failures;
};

/// Removes every finished entry, keeping the order of the rest, and installs the results of
/// those that were not cancelled, each under the session lock taken for it alone: a detection
/// behind an undo entry "source.detect", with the source's sidecar written (`import_job::install`);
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
