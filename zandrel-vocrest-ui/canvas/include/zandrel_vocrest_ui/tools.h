// The mouse tools: clicks, double clicks and drags on the note canvas turned into named
// commands appended to the frame's queue. Nothing here changes the session.
#pragma once

#include <string>
#include <vector>

#include "zandrel_vocrest_ui/note_editor.h"

namespace zandrel_vocrest_ui::tools {

/// The zoom factor of a movement of `points` (a wheel's or a drag's): x1.15 per wheel notch in
/// one direction and exactly its inverse in the other, so that a move and its return give the
/// view back; held to `lowest` ... 1 / `lowest`.
double zoom_factor(double points, double lowest);

using editor::CanvasView;
using editor::NoteEditor;
using editor::Zone;
using toolkit::Modifiers;

/// "ids:" and the ids in decimal joined by ",".
std::string ids_selector(const std::vector<std::uint64_t>& ids);
/// The notes of a shift-click range from `from` to `to`.
std::vector<std::uint64_t> passage(const Session& session, std::uint64_t from, std::uint64_t to);
/// The position of x inside the note, in its unedited span; none when the note is gone.
std::optional<std::int64_t> position_in_note(const CanvasView& view, const Session& session, std::uint64_t note,
                                             float x);

void click(NoteEditor& editor, const Session& session, Modifiers modifiers, CommandQueue& queue, float x, float y);
void double_click(const NoteEditor& editor, const CanvasView& view, const Session& session, Modifiers modifiers,
                  CommandQueue& queue, float x, float y);
void handle_at(std::uint64_t note, const CanvasView& view, const Session& session, std::int64_t samples,
               CommandQueue& queue, float x);

void drag_start(NoteEditor& editor, const Session& session, Modifiers modifiers, CommandQueue& queue, float x,
                float y);
void drag_end(const NoteEditor& editor, const CanvasView& view, const Session& session, Modifiers modifiers,
              CommandQueue& queue, float x, float y);
void drag_command(const NoteEditor& editor, Zone zone, editor::Axis axis, std::uint64_t note, const CanvasView& view,
                  const Session& session, toolkit::Vec2 origin, toolkit::Vec2 release, Modifiers modifiers,
                  CommandQueue& queue);

}  // namespace zandrel_vocrest_ui::tools
