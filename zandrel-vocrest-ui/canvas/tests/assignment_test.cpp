/*
 * Checks how candidate note starts are found in a flux curve and turned into vertical lines that a
 * dragged start can snap to. Synthetic frames go straight into the peak finder first, then through
 * a session and a view with one point per sample, so the expected positions can be read off the
 * curve by index. The lines built from that session are then the input of the snapping checks.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_ui/assignment.h"

namespace zandrel_vocrest_ui {
namespace {

namespace model = zandrel_vocrest_model;
using assignment::Session;
using assignment::StartLine;
using assignment::StartLineKind;

model::Frames flux_frames(std::vector<float> flux) {
    model::Frames frames;
    frames.hop = 100;
    frames.flux = std::move(flux);
    return frames;
}

TEST(AssignmentOverlayTest, PotentialStartsArePeaksOfTheCurveInsideTheNote) {
    // Index times hop gives the position: the 3 at index 2 becomes 200 with strength 3 / 5 = 0.6,
    // and the pair of 5s ends at index 6, so 600 with 1.0. The pair of 2s leads up to the 5s and
    // is no peak.
    const auto frames = flux_frames({0, 1, 3, 2, 2, 5, 5, 1, 0, 0, 0, 0});
    const auto starts = assignment::potential_starts(frames, 0, 1000);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], (std::pair<std::int64_t, float>{200, 0.6f}));
    EXPECT_EQ(starts[1], (std::pair<std::int64_t, float>{600, 1.0f}));   // a plateau counts at its last frame
    auto no_hop = frames;
    no_hop.hop = 0;
    EXPECT_TRUE(assignment::potential_starts(no_hop, 0, 1000).empty());
}

TEST(AssignmentOverlayTest, StartLinesByStrengthAndTheSnappingOfADrag) {
    Session session = Session::make(48000);
    model::Source source;
    source.id = 1;
    model::Note note;
    note.id = 5;
    note.span = {0, 1000};
    note.analysed.start_point = 0;   // at the span's start: no line
    source.notes = std::vector<model::Note>{note};
    model::Analysis analysis;
    analysis.frames = flux_frames({0, 1, 3, 2, 2, 5, 5, 1, 0, 0, 0, 0});
    source.analysis = model::share(std::move(analysis));
    session.document.sources.push_back(std::move(source));
    session.view.start = 0.0;
    session.view.length = 1000.0;
    session.view.start_parenthesis = 0.5f;
    session.view.start_ball = 0.25f;
    const auto view = editor::canvas_view({{0, 0}, {1000, 100}}, 0.0, 1000.0, 0.0, 1200.0);
    const auto lines = assignment::start_lines(session, view);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, StartLineKind::onset);
    EXPECT_EQ(lines[1].kind, StartLineKind::weak);     // strength 0.6
    EXPECT_EQ(lines[2].kind, StartLineKind::strong);   // strength 1.0
    EXPECT_FLOAT_EQ(lines[1].x, 200.0f);

    const assignment::AssignConfig config;
    // 205 is 5 points from the line at 200 and goes to it; passing true as the last argument turns
    // the snapping off.
    EXPECT_FLOAT_EQ(assignment::drag_snap_x(205.0f, lines, 5, config, false), 200.0f);
    EXPECT_FLOAT_EQ(assignment::drag_snap_x(205.0f, lines, 5, config, true), 205.0f);
    EXPECT_FLOAT_EQ(assignment::drag_snap_x(3.0f, lines, 5, config, false), 3.0f) << "the onset never attracts";
    EXPECT_FLOAT_EQ(assignment::snap_x({10.0f, 20.0f}, false, 15.0f, 8.0f), 10.0f) << "the earlier of two at equal distance";
    EXPECT_EQ(assignment::ratio_label(3, 1), "x3");
    EXPECT_EQ(assignment::ratio_label(1, 2), "/2");
}

}  // namespace
}  // namespace zandrel_vocrest_ui
