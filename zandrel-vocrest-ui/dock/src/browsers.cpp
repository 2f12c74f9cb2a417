/*
 * Draws the info pane's lists of project sources, transfer recordings and audio files, and scans a
 * folder for the last of these. The drawing functions read the document and leave every change to
 * it to the queue. The typed texts and the file listing belong to the caller and come in by
 * reference, which is how they last from frame to frame. `files_tab` calls `list_audio` only on a
 * click on "Refresh"; other frames draw the stored listing. Listed paths stay as the file system
 * gave them and are converted when shown or put into a command.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "text_field.h"
#include "zandrel_vocrest_commands/transfers.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/white_space.h"
#include "zandrel_vocrest_ui/info_pane.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::info_pane {

namespace {

namespace fs = std::filesystem;
using toolkit::Area;
using toolkit::Colour;
using toolkit::Rect;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::Document;

constexpr Colour missing_red = Colour::hex(0xe65a50ff);
constexpr Colour unused_grey = Colour::hex(0xa0a0a0ff);

// A file system path may hold bytes that are not valid UTF-8, so it is converted before it is
// drawn as text.
std::string as_text(const fs::path& path) { return zandrel_vocrest_math::text::utf8_or_replaced(path.string()); }
std::string file_name(const fs::path& path) { return as_text(path.filename()); }

toolkit::Font body_font() { return style::text_style(style::TextStyle::body); }
toolkit::Font strong_font() { return style::text_style(style::TextStyle::heading); }

// A text that reacts to clicks, underlined like a link.
bool link(Area& area, std::string_view text, const style::Palette& palette) {
    const toolkit::Font font = body_font();
    const toolkit::Vec2 size = area.ui().fonts().measure(font, text);
    // The space is taken before anything is painted because the response decides the colour. It
    // has the measured size of the text, so only the text itself reacts to the pointer.
    const toolkit::Response r = area.allocate_response(size, toolkit::Sense::click);
    const auto p = area.painter();
    const Colour colour = r.hovered ? palette.accent_soft : palette.accent;
    p.text(r.rect.min, toolkit::Anchor::left_top, font, colour, text);
    p.line({r.rect.min.x, r.rect.max.y}, {r.rect.max.x, r.rect.max.y}, 1.0f, colour);
    area.record(r, toolkit::Role::link, text);
    return r.clicked;
}

// Takes all the width left in `area`, so each call starts a new line in a top-to-bottom area.
Area line_row(Area& area, float height, std::string_view name) {
    const float width = area.rect().max.x - area.cursor().x;
    return area.child(area.allocate({width, height}), toolkit::Layout::left_to_right, name);
}

}  // namespace

void project_browser(Area& area, const Document& document, CommandQueue& queue) {
    const style::Palette palette = style::current(area.ui());
    for (std::size_t t = 0; t < document.tracks.size(); ++t) {
        const auto& track = document.tracks[t];
        const float width = area.rect().max.x - area.cursor().x;
        // A name too long for the line is shortened to the remaining width rather than running
        // past the edge.
        widgets::label(area, area.ui().fonts().elided(strong_font(), track.name, width), strong_font(), palette.text_strong);
        for (std::size_t c = 0; c < track.clips.size(); ++c) {
            const auto* source = document.source(track.clips[c].source);
            // A clip whose source is not in the document gets no row.
            if (!source) continue;
            const std::string text = source->name + " (" + std::to_string(source->notes.size()) + " notes, " +
                                     std::to_string(source->sample_rate) + " Hz)";
            // Several clips can place the same source, so the row is named by track and clip
            // index, as in "source-0-2", and not by the source.
            Area row = line_row(area, 20.0f, "source-" + std::to_string(t) + "-" + std::to_string(c));
            if (source->audio_missing) {
                widgets::label(row, text + " missing", body_font(), missing_red);
                // A source with missing audio is only a red label, so its notes cannot be selected
                // from here.
                continue;
            }
            if (link(row, text, palette)) {
                // Builds a selector from the source's note ids: notes 4, 7 and 9 give "ids:4,7,9",
                // and a source without notes gives just "ids:".
                std::string ids = "ids:";
                for (std::size_t i = 0; i < source->notes.size(); ++i) {
                    if (i > 0) ids += ",";
                    ids += std::to_string(source->notes[i].id);
                }
                queue.push_back({"selection.set", Value::object({{"select", ids}})});
            }
        }
    }
}

void transfer_path_row(Area& area, const Document& document, std::string& text, CommandQueue& queue) {
    const style::Palette palette = style::current(area.ui());
    dock_fields::separator(area, palette);
    const std::optional<std::string> path = document.prefs.transfer_path;
    // Only an empty field is filled from the project's path, so text being typed is not
    // overwritten.
    if (text.empty() && path) text = *path;
    widgets::wrapped_label(area,
                           path ? "Transfers go to " + *path
                                : "Transfers go to the default folder (~/Library/Application Support/Zandrel - Vocrest/Transfers)",
                           body_font(), palette.text);
    dock_fields::text_field(area, "Path for Transfers", text, area.rect().max.x - area.cursor().x);
    Area keys = line_row(area, 30.0f, "transfer-keys");
    if (widgets::pill_key(keys, "Set Path for Transfers", "Set Path for Transfers", {.height = 26.0f}, palette)
            .clicked) {
        const std::string_view trimmed = zandrel_vocrest_math::text::trim_white_space(text);
        // Text of nothing but white space queues no command. The view points into `text`, so the
        // command gets a string of its own.
        if (!trimmed.empty())
            queue.push_back({"options.set_transfer_path", Value::object({{"path", std::string(trimmed)}})});
    }
    // Its own line: the two keys side by side are wider than the inspector.
    Area default_key = line_row(area, 30.0f, "transfer-default-key");
    if (widgets::pill_key(default_key, "Use Default Transfer Folder", "Use Default Transfer Folder",
                          {.height = 26.0f}, palette)
            .clicked) {
        // The field is emptied along with the request, since the old path would otherwise stay in
        // it. A command without a "path" member is how the default folder is asked for.
        text.clear();
        queue.push_back({"options.set_transfer_path", Value::object({})});
    }
}

void transfer_file_list(Area& area, const Document& document) {
    namespace transfers = zandrel_vocrest_commands::transfers;
    const std::vector<transfers::TransferFile> files = transfers::transfer_files(document);
    // Returning before the separator keeps an empty list from leaving a rule and a heading behind.
    if (files.empty()) return;
    const style::Palette palette = style::current(area.ui());
    dock_fields::separator(area, palette);
    widgets::label(area, "Transfer Files", strong_font(), palette.text_strong);
    for (const auto& file : files) {
        const std::string name = file_name(file.path);
        // There is no default branch, so a status added later draws no line until it gets a case
        // here.
        switch (file.status) {
        case transfers::FileStatus::used: widgets::label(area, name, body_font(), palette.text); break;
        case transfers::FileStatus::not_used: widgets::label(area, name + " (unused)", body_font(), unused_grey); break;
        case transfers::FileStatus::missing: widgets::label(area, name + " (missing)", body_font(), missing_red); break;
        }
    }
}

// Looks at the folder itself and not at its subfolders. The calls that take an error code report
// failures instead of throwing: a folder that cannot be opened gives an empty list, and an error
// partway ends the scan but keeps the entries found so far.
std::vector<std::pair<std::string, bool>> list_audio(const std::string& folder) {
    std::vector<std::pair<fs::path, bool>> found;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return {};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        const std::string extension = path.extension().string();
        // A name without an extension, or with a bare dot at its end, is skipped here, which also
        // leaves at least one character for `substr(1)`.
        if (extension.size() < 2 || !zandrel_vocrest_math::text::is_utf8(extension)) continue;
        std::string lower = extension.substr(1);
        // Folds only the letters A to Z, whatever the locale, and leaves other bytes alone:
        // "Take.WAV" is compared as "wav".
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : static_cast<char>(ch); });
        static constexpr std::string_view audio[] = {"wav", "aif", "mp3", "caf", "aiff", "flac"};
        if (std::find(std::begin(audio), std::end(audio), lower) == std::end(audio)) continue;
        std::error_code status_error;
        // The suffix follows the whole file name, so "take.wav" and "take.aif" have separate
        // sidecars. A check that fails counts as no detection data.
        const bool detected = fs::is_regular_file(fs::path(as_text(path) + ".zandrel-vocrest-analysis"), status_error);
        found.emplace_back(path, detected);
    }
    // Directory iteration has no defined order, so sorting is what keeps the listing the same from
    // one refresh to the next.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, bool>> out;
    out.reserve(found.size());
    for (auto& [path, detected] : found) out.emplace_back(path.string(), detected);
    return out;
}

void files_tab(Area& area, std::string& folder, std::vector<std::pair<std::string, bool>>& audio_files,
               CommandQueue& queue) {
    const style::Palette palette = style::current(area.ui());
    {
        const float width = area.rect().max.x - area.cursor().x;
        const Rect rect = area.allocate({width, 44.0f});
        Area row = area.child(rect, toolkit::Layout::left_to_right, "folder-row");
        // Leaves 90 points for the key but never shrinks the field below 60: a width of 300 gives
        // 210, and a width of 120 gives 60 instead of 30.
        const Rect field_rect = row.allocate({std::max(width - 90.0f, 60.0f), 44.0f});
        Area field = row.child(field_rect, toolkit::Layout::top_to_bottom_left, "folder-field");
        dock_fields::text_field(field, "Folder", folder, field_rect.width());
        // Editing the folder text alone leaves the old listing in place. After a click the new one
        // is drawn further down in the same frame.
        if (widgets::pill_key(row, "Refresh", "Refresh", {.height = 26.0f}, palette).clicked)
            audio_files = list_audio(folder);
    }
    // The same message covers a folder not yet scanned, one that cannot be read and one without
    // audio files.
    if (audio_files.empty()) {
        widgets::label(area, "No audio files listed", body_font(), palette.text_muted);
        return;
    }
    for (std::size_t i = 0; i < audio_files.size(); ++i) {
        const auto& [path, detected] = audio_files[i];
        // Each row holds a key called "Import", and the index in the row's name tells the rows
        // apart.
        Area row = line_row(area, 24.0f, "audio-" + std::to_string(i));
        const toolkit::Response marker = widgets::label(row, detected ? "*" : "-", body_font(), palette.text_muted);
        widgets::hover_text(marker, detected ? "Detection data exists" : "Not detected yet");
        widgets::label(row, file_name(fs::path(path)), body_font(), palette.text);
        if (widgets::pill_key(row, "Import", "Import", {.height = 22.0f}, palette).clicked)
            queue.push_back({"source.import", Value::object({{"path", zandrel_vocrest_math::text::utf8_or_replaced(path)}})});
    }
}

}  // namespace zandrel_vocrest_ui::info_pane
