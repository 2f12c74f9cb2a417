/*
 * Carries audio imports and pitch detections that run as background jobs into the session, and
 * draws their progress. An import that finishes is placed in the session and, when its request
 * asks for it, starts a detection, which a later poll installs. Poll takes the session mutex only
 * around the steps that touch the session, so its caller must not already hold it. Cancelling only
 * marks an entry; poll is what removes it from the list.
 */
#include "zandrel_vocrest_ui/background.h"

#include <filesystem>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_ui/usage.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::background {

namespace import_job = zandrel_vocrest_commands::import_job;

// The tab is kept with the job so that poll can compare it with the live tab once the file has
// been read.
Running Running::start_import(ImportRequest request, std::string label, std::uint64_t tab) {
    return Running(import_job::Job::read(std::move(request)), std::move(label), tab);
}

PollResult poll(std::vector<Running>& running, SessionMutex session_mutex, Session& session, std::uint64_t live_tab) {
    PollResult result;
    std::vector<Running> started;   // the detections of the imports placed now
    for (std::size_t i = 0; i < running.size();) {
        if (!running[i].finished()) {
            ++i;
            continue;
        }
        // Moved out before the erase, which shifts the rest down, so the index stays put: with A
        // finished and B running, A is erased at 0 and B is looked at next, also at 0.
        Running entry = std::move(running[i]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        // A cancelled job leaves the list without a message or a counted failure.
        if (entry.cancelled()) continue;
        import_job::Job& job = entry.job();
        if (entry.importing()) {
            const ImportRequest request = *job.request();
            // Reports a failed import three ways: counted, as a message, and as a path with its
            // error. Detection failures are counted and give a message, but add nothing to the
            // failures list.
            auto fail = [&](const zandrel_vocrest_commands::CmdError& error) {
                usage::count_command_failure("source.import", error);
                result.messages.push_back("source.import: " + error.text());
                result.failures.emplace_back(request.path, error.text());
            };
            auto take = job.take_read();
            if (entry.cancelled()) continue;
            if (!take) {
                fail(take.error());
                continue;
            }
            // The audio belongs to the project it was asked for, not to whichever tab is open now.
            if (entry.tab() != live_tab) {
                fail(zandrel_vocrest_commands::CmdError::failed(
                    request.path + ": not imported: its project tab was left while the file was read"));
                continue;
            }
            // Held to the end of this pass of the loop, so placing the audio and creating its
            // detection see the same session.
            std::lock_guard lock(session_mutex);
            auto placed = import_job::place(session, std::move(*take), request);
            if (!placed) {
                fail(placed.error());
                continue;
            }
            result.installed = true;
            if (placed->warning) result.messages.push_back("source.import: " + *placed->warning);
            // The import already counts as installed here, so a detection that cannot start adds a
            // message but does not undo it.
            if (!request.detect || !placed->source) continue;
            auto detection = import_job::Job::detect(session, *placed->source, request.algorithm);
            if (detection) {
                started.emplace_back(std::move(*detection), entry.label(), entry.tab());
            } else {
                usage::count_command_failure("source.import", detection.error());
                result.messages.push_back("detection: " + detection.error().text());
            }
            continue;
        }
        auto detection = job.take_detection();
        // A detection that yields no result is dropped silently, like a cancelled one.
        if (!detection || entry.cancelled()) continue;
        std::lock_guard lock(session_mutex);
        auto installed = import_job::install(session, job.detect_job(), std::move(*detection));
        if (!installed) {
            usage::count_command_failure("source.import", installed.error());
            result.messages.push_back("detection of " + entry.label() + ": " + installed.error().text());
            continue;
        }
        result.installed = true;
        if (installed->warning) result.messages.push_back("detection of " + entry.label() + ": " + *installed->warning);
    }
    // Added only after the loop, so a new detection is first looked at by the next poll.
    for (Running& detection : started) running.push_back(std::move(detection));
    return result;
}

// Draws a progress line and a cancel key per job; with no jobs it returns before asking for a
// repaint, so an idle window is not kept redrawing.
void show(toolkit::Area& area, std::vector<Running>& running, const style::Palette& palette) {
    if (running.empty()) return;
    const toolkit::Font font = style::text_style(style::TextStyle::body);
    for (Running& entry : running) {
        const std::string percent =
            std::to_string(zandrel_vocrest_math::numeric::round_to<std::int64_t>(100.0 * entry.fraction())) + "%";
        const bool importing = entry.importing();
        const std::string text =
            importing ? "Importing " + entry.label() + "... " + percent : "Detecting " + entry.label() + ": " + percent;
        const char* key = importing ? "Cancel Import" : "Cancel Detection";
        widgets::label(area, text, font, palette.text_muted);
        if (widgets::pill_key(area, key, key, {.height = 18.0f}, palette).clicked) entry.cancel();
    }
    // Progress changes without user input, so another frame is asked for in 100 ms to keep the
    // percentages moving.
    area.ui().repaint().after(std::chrono::milliseconds(100));
}

// Only the last path component is kept: "/music/take.wav" gives "take.wav". File names may hold
// bytes that are not UTF-8, hence the conversion before the text is shown.
std::string label_of(std::string_view path) {
    return zandrel_vocrest_math::text::utf8_or_replaced(std::filesystem::path(path).filename().string());
}

}  // namespace zandrel_vocrest_ui::background
