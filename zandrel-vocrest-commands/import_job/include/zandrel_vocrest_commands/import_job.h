// An import beside a window, in steps as the detection job's: the file is read (decoded and
// hashed) on a side thread, placed into the document in one short step under the session's
// owner's lock, and its detection runs on a side thread of its own and is installed under the
// lock again. Each step gives a typed result; the threads are the one `SideThread` shape.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/cmd_source.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/algorithm.h"

namespace zandrel_vocrest_commands::import_job {

using cmd_source::Detection;
using cmd_source::DetectJob;
using cmd_source::ReadTake;

/// An import to read beside the window: the file, the `source.import` arguments it is placed
/// with (their "path" the file, "no_detect" set), the rate to read it at, and the detection to
/// start after it.
struct ImportRequest {
    std::string path;
    Value args;
    /// The document's rate when it holds audio or tracks already; none: the file's own.
    std::optional<std::uint32_t> rate;
    bool detect = true;
    std::optional<zandrel_vocrest_model::Algorithm> algorithm;   // none: the source's own choice
};

/// The import of the `source.import` arguments `args` as the session would place it now: read
/// at the document's rate once it holds audio or tracks, detected afterwards unless "no_detect"
/// says not to, with its "algorithm". The session is locked.
ImportRequest import_request(const Session& session, Value args);

/// A take placed into the document.
struct Placed {
    std::optional<std::uint32_t> source;   // the source it added
    std::optional<std::string> warning;    // a file cut short, say
};

/// A detection installed into its source.
struct Installed {
    std::uint32_t source = 0;
    std::optional<std::string> warning;
};

/// One read of an import's file or one detection, on a side thread ("zandrel-vocrest-read",
/// "zandrel-vocrest-detect"; where the system grants none, it runs when its result is taken).
/// `cancel` asks it to stop at its next progress report; dropped while it runs, it is asked to
/// stop and waited for, so no thread outlives its owner.
class Job {
public:
    /// Reads the request's file (`cmd_source::read_take`).
    static Job read(ImportRequest request);
    /// Detects a source an import added without notes, with `algorithm` or else the source's
    /// present one; fails with the errors of preparing its job (`cmd_source::detect_job`). The
    /// session is locked.
    static CmdResult<Job> detect(const Session& session, std::uint32_t source,
                                 std::optional<zandrel_vocrest_model::Algorithm> algorithm);

    Job(Job&&) noexcept;
    Job& operator=(Job&&) noexcept;
    ~Job();

    /// A read (of an import), not a detection.
    bool importing() const;
    /// What a read places once done; none for a detection.
    const std::optional<ImportRequest>& request() const;
    void cancel();
    bool cancelled() const;
    /// The last fraction the work reported, 0 to 1.
    float fraction() const;
    /// The work has ended, or waits to run when its result is taken.
    bool finished() const;

    /// A read's take, or why it could not be read ("cancelled" once cancelled). Taken once.
    CmdResult<std::shared_ptr<ReadTake>> take_read();
    /// A detection's result, none once cancelled or when the work failed. Taken once.
    std::optional<Detection> take_detection();
    /// The detection job (a detection only).
    const DetectJob& detect_job() const;

private:
    struct State;
    explicit Job(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// Places a take read for `request` as `source.import` places its file (its own undo entry).
/// The session is locked.
CmdResult<Placed> place(Session& session, std::shared_ptr<ReadTake> take, const ImportRequest& request);

/// Installs a detection behind an undo entry "source.detect" and writes the source's sidecar
/// (`write_sidecar`). The session is locked.
CmdResult<Installed> install(Session& session, const DetectJob& job, Detection detection);

/// Writes the analysis sidecar of a detected source beside its audio, as the command line's
/// detect does, so the same audio gets its analysis back; one that cannot be written is no
/// failure of the detection. The session is locked.
void write_sidecar(Session& session, std::uint32_t source);

}  // namespace zandrel_vocrest_commands::import_job
