// Timing edits heard in the render: a detected sung take whose second note is moved through
// the command table starts that much earlier in the rendered audio, and undo takes it back.
#include <gtest/gtest.h>

#include <cmath>

#include "sung_session.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_commands/render_job.h"

namespace {

using namespace zandrel_vocrest_commands;
namespace ts = zandrel_vocrest_testing::test_signals;

// The first block of 240 samples from `from` on whose level passes `threshold`.
std::size_t rise(const std::vector<float>& x, std::size_t from, double threshold) {
    constexpr std::size_t block = 240;
    for (std::size_t at = from; at + block <= x.size(); at += block)
        if (ts::rms(x, at, at + block) > threshold) return at;
    return x.size();
}

TEST(TimeRenderTest, AMovedNoteSoundsWhereItWasMovedUntilUndone) {
    Session session = sung_session::make();
    ASSERT_GE(session.document.sources[0].notes.size(), 2u);
    const auto& second = session.document.sources[0].notes[1];
    const std::string select = "\"ids:" + std::to_string(second.id) + "\"";
    const auto middle = sung_session::middle(second);
    const std::size_t search_from = static_cast<std::size_t>(second.span.start) - 4800;
    const std::vector<float> original = render_job::render_document(session, std::nullopt, 1).channels[0].to_vector();
    const double threshold = 0.3 * ts::rms(original, middle.from, middle.to);
    const zandrel_vocrest_model::Document before = session.document;

    ASSERT_TRUE(registry::execute(session, "note.move",
                                  *zandrel_vocrest_json::parse(R"({"samples": -2400, "select": )" + select + "}")));
    const std::vector<float> moved = render_job::render_document(session, std::nullopt, 1).channels[0].to_vector();
    const auto shift = static_cast<std::int64_t>(rise(moved, search_from, threshold)) -
                       static_cast<std::int64_t>(rise(original, search_from, threshold));
    // The onset is found to a block of 240 samples in each render.
    EXPECT_NEAR(static_cast<double>(shift), -2400.0, 240.0);

    ASSERT_TRUE(registry::execute(session, "edit.undo", zandrel_vocrest_json::Value()));
    EXPECT_EQ(session.document, before);
    EXPECT_EQ(render_job::render_document(session, std::nullopt, 1).channels[0], original);
}

}  // namespace
