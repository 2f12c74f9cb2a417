/*
 * Runs source.set_traced_shift, which stores points of time and shift on a source, together with
 * time spans, taken from the arguments or from a JSON file. The sessions are built in memory with
 * one source and one note, and the checks read the answer, the stored spans and the note's
 * revision. That revision rises by one with each accepted call, including a clear. For refused
 * calls the document is compared with a copy taken just before.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "source_fixtures.h"

namespace {

using namespace source_fixtures;

// One source without audio: the traced shift needs none.
Session with_source() {
    Session session = Session::make(48000);
    zandrel_vocrest_model::Source source;
    // Ids come from the document's own counters, which is why the answers below name source 1.
    source.id = session.document.take_source_id();
    // The note is there for its revision, which shows whether a call touched the source's notes.
    zandrel_vocrest_model::Note note;
    note.id = session.document.take_note_id();
    source.notes.push_back(note);
    session.document.sources.push_back(std::move(source));
    return session;
}

// Without a mask, one span runs from the first point's time to the last: times 0, 1, 1 give [0,
// 1], and a single point at 1 gives [1, 1]. An empty mask is not the same as a missing one and
// stores no spans. Arguments given as an array are read in the order source, then points.
TEST(TracedShiftTest, StoresValidatedPointsAndSpans) {
    struct Case {
        const char* name;
        const char* args;
        const char* result;
        const char* spans;   // the stored spans, written as JSON
    } cases[] = {
        {"one point gives one span from it to itself", R"({"traced_shift": [[1.0, 50]]})",
         R"({"points":1,"source":1,"spans":1})", "[[1.0,1.0]]"},
        {"equal neighbouring times", R"({"traced_shift": [[0, 0], [1, 100], [1, 200]]})",
         R"({"points":3,"source":1,"spans":1})", "[[0.0,1.0]]"},
        {"an empty mask stays empty", R"({"traced_shift": [[0, 0], [2, 10]], "mask": []})",
         R"({"points":2,"source":1,"spans":0})", "[]"},
        {"spans out of order are kept", R"({"traced_shift": [[0, 0]], "mask": [[3, 4], [1, 2]]})",
         R"({"points":1,"source":1,"spans":2})", "[[3.0,4.0],[1.0,2.0]]"},
        {"by position", R"([1, [[0.5, -20]]])", R"({"points":1,"source":1,"spans":1})", "[[0.5,0.5]]"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = with_source();
        EXPECT_EQ(text(run(session, "source.set_traced_shift", row.args)), row.result);
        const auto& traced = session.document.sources[0].traced_shift;
        ASSERT_TRUE(traced);
        // Written back to JSON so that the order and the exact bounds of the spans are compared in
        // one go.
        EXPECT_EQ(text(zandrel_vocrest_json::to_value(traced->spans)), row.spans);
        EXPECT_EQ(session.document.sources[0].notes[0].revision, 1u);
    }
}

// The rows also fix the order of the checks: bad points are reported even when the source is
// unknown, so the points are checked before the source is looked up.
TEST(TracedShiftTest, RefusesBadPointsAndSpansAndKeepsTheFormerShift) {
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    } cases[] = {
        {"no points", "{}", "error: traced_shift has no points"},
        {"empty points", R"({"traced_shift": []})", "error: traced_shift has no points"},
        {"decreasing time", R"({"traced_shift": [[1, 0], [0.5, 0]]})",
         "error: traced_shift points must be finite and in increasing time"},
        {"points before the source lookup", R"({"source": 9, "traced_shift": [[1, 0], [0.5, 0]]})",
         "error: traced_shift points must be finite and in increasing time"},
        {"unknown source", R"({"source": 9, "traced_shift": [[1, 0]]})", "error: invalid arguments: no source 9"},
        {"a reversed span", R"({"traced_shift": [[0, 0]], "mask": [[2, 1]]})",
         "error: mask spans must be finite and end no earlier than they start"},
        {"a pair of three", R"({"traced_shift": [[0, 0, 1]]})",
         "error: invalid arguments: source.set_traced_shift: invalid length 3, expected fewer elements in array"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = with_source();
        // Stores a shift first, so that a refused call which cleared or replaced it would show up
        // in the comparison below.
        ASSERT_TRUE(run(session, "source.set_traced_shift", R"({"traced_shift": [[0, 7]]})").is_object());
        const auto before = session.document;
        // text() writes the error string as JSON, hence the added quotes.
        EXPECT_EQ(text(run(session, "source.set_traced_shift", row.args)), std::string("\"") + row.error + "\"");
        EXPECT_EQ(session.document, before);
    }
    // Values that JSON cannot carry are refused while the arguments are read, for points and
    // spans alike.
    Session session = with_source();
    const auto before = session.document;
    const double nan = std::nan("");
    const Value points = Value::object({{"traced_shift", Value::array({Value::array({0.0, nan})})}});
    // The points are valid here, so the refusal can only come from the infinite end of the span.
    const Value spans = Value::object({{"traced_shift", Value::array({Value::array({0.0, 1.0})})},
                                       {"mask", Value::array({Value::array({0.0, INFINITY})})}});
    for (const Value& args : {points, spans}) {
        EXPECT_EQ(text(run(session, "source.set_traced_shift", args)),
                  R"("error: invalid arguments: source.set_traced_shift: invalid value: floating point `null`, expected f64")");
        EXPECT_EQ(session.document, before);
    }
}

TEST(TracedShiftTest, ClearingIgnoresThePointsButNotTheSource) {
    Session session = with_source();
    ASSERT_TRUE(run(session, "source.set_traced_shift", R"({"traced_shift": [[0, 7]]})").is_object());
    // These points run backwards in time and would be refused on their own; with clear set they
    // are not checked.
    EXPECT_EQ(text(run(session, "source.set_traced_shift", R"({"clear": true, "traced_shift": [[1, 0], [0, 0]]})")),
              R"({"points":0,"source":1,"spans":0})");
    EXPECT_FALSE(session.document.sources[0].traced_shift);
    EXPECT_EQ(session.document.sources[0].notes[0].revision, 2u);
    // Clearing when nothing is stored still succeeds and counts as an edit, taking the revision
    // from 2 to 3.
    EXPECT_EQ(text(run(session, "source.set_traced_shift", R"({"clear": true})")), R"({"points":0,"source":1,"spans":0})");
    EXPECT_EQ(session.document.sources[0].notes[0].revision, 3u);
    EXPECT_EQ(text(run(session, "source.set_traced_shift", R"({"clear": true, "source": 4})")),
              R"("error: invalid arguments: no source 4")");
    Session empty = Session::make(48000);
    EXPECT_EQ(text(run(empty, "source.set_traced_shift", R"({"clear": true})")), R"("error: no source in the document")");
    // Undoes the second clear, from revision 3 back to 2. The refused call in between left no undo
    // step.
    ASSERT_TRUE(run(session, "edit.undo").is_object());
    EXPECT_EQ(session.document.sources[0].notes[0].revision, 2u);
}

// Uses the base class only for its temporary folder; the sessions still have no audio.
class TracedShiftFileTest : public AudioFolder {
protected:
    // Writes the file and returns its path. The temporary stream closes at the end of its
    // statement, so the content is on disk before a command reads it, and reusing a name replaces
    // the old content.
    std::string file(const std::string& name, const std::string& content) const {
        std::ofstream(folder / name) << content;
        return (folder / name).string();
    }
};

TEST_F(TracedShiftFileTest, ReadsTheFileInPlaceOfTheArguments) {
    Session session = with_source();
    // The null mask counts as missing, so the span runs from 0 to 2. The unknown key "x" and the
    // trailing blanks are accepted.
    const std::string path = file("shift.json", R"({"traced_shift": [[0, 0], [2, 100]], "mask": null, "x": 1}  )");
    // The point given inline at time 5 is ignored: the answer counts the two points from the file.
    const Value args = Value::object({{"path", path}, {"traced_shift", Value::array({Value::array({5, 5})})}});
    EXPECT_EQ(text(run(session, "source.set_traced_shift", args)), R"({"points":2,"source":1,"spans":1})");
    EXPECT_EQ(session.document.sources[0].traced_shift->spans, (std::vector<std::array<double, 2>>{{0.0, 2.0}}));

    struct Case {
        const char* name;
        std::string content;
        std::string error_start;
    } cases[] = {
        {"missing points", R"({"mask": []})", "not a traced shift: missing field `traced_shift`"},
        {"not json", "{", "not a traced shift: EOF while parsing"},
        {"empty", "", "empty file, not a traced shift"},
        {"trailing text", R"({"traced_shift": [[0, 0]]} x)", "not a traced shift: "},
        {"points not pairs", R"({"traced_shift": [1, 2]})",
         "not a traced shift: invalid type: integer `1`, expected an array of length 2"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = file("bad.json", row.content);
        const Value result = run(session, "source.set_traced_shift", Value::object({{"path", path}}));
        ASSERT_TRUE(result.is_string());
        // Errors about the content start with the file's path, so the expected text is built for
        // each row.
        const std::string expected = "error: " + path + ": " + row.error_start;
        EXPECT_EQ(result.as_string().substr(0, expected.size()), expected);
    }
    // A file that cannot be opened gives the system's message after the path, with no "not a
    // traced shift" part.
    const Value missing = Value::object({{"path", (folder / "none.json").string()}});
    EXPECT_EQ(text(run(session, "source.set_traced_shift", missing)),
              "\"error: " + (folder / "none.json").string() + ": No such file or directory\"");
}

}  // namespace
