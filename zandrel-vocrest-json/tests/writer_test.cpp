// Compact and pretty text, string escapes, and the streaming writer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zandrel_vocrest_json/json.h"

namespace zj = zandrel_vocrest_json;

// Checks the text output at two levels: whole values turned into text, and the streaming writer
// driven call by call. The streaming writer tracks nesting itself and places commas, line breaks
// and indentation, so callers only open, fill and close containers in matching order. It also
// remembers a refused value together with its path, and carries on writing. The last two tests
// split that work, over separate writers joined later or over pieces handed to a sink, and demand
// the same text and failure as one plain writer gives.
TEST(WriterTest, CompactAndPrettyForms) {
    const zj::Value v = zj::Value::object(
        {{"b", zj::Value::array({1, 2.0, zj::Value::array(), zj::Value::object()})},
         {"a", zj::Value::object({{"x", nullptr}})}});
    EXPECT_EQ(zj::write(v), R"({"a":{"x":null},"b":[1,2.0,[],{}]})");
    EXPECT_EQ(zj::write(v, zj::Style::pretty),
              "{\n"
              "  \"a\": {\n"
              "    \"x\": null\n"
              "  },\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2.0,\n"
              "    [],\n"
              "    {}\n"
              "  ]\n"
              "}");
    // Empty containers stay on one line in pretty form too, with no break between the brackets.
    EXPECT_EQ(zj::write(zj::Value::object(), zj::Style::pretty), "{}");
}

TEST(WriterTest, StandardEscapes) {
    // Only quotes, backslashes and control characters below 0x20 are escaped. The slash, 0x7f and
    // UTF-8 bytes pass through unchanged.
    EXPECT_EQ(zj::write(zj::Value(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9"))),
              "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
}

TEST(WriterTest, NonFiniteNumbersAreNull) {
    EXPECT_EQ(zj::write(zj::Value::array({std::nan(""), INFINITY, -INFINITY})), "[null,null,null]");
}

TEST(WriterTest, TextRoundTripsThroughTheReader) {
    // Includes the largest unsigned and the smallest signed 64-bit integers, which would lose
    // digits if read as doubles, and a surrogate pair that must become a single character.
    const std::string text =
        R"({"a":[1,-2,18446744073709551615,-9223372036854775808,0.1,1e-7,1.5e300],"b":"\u00e9\ud83c\udfb5","c":{"d":[true,false,null]}})";
    auto v = zj::parse(text);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(zj::write(*v), R"({"a":[1,-2,18446744073709551615,-9223372036854775808,0.1,1e-7,1.5e300],"b":"é🎵","c":{"d":[true,false,null]}})");
    auto again = zj::parse(zj::write(*v, zj::Style::pretty));
    ASSERT_TRUE(again);
    // Equality looks at the number kind as well, so this also shows that no integer turned into a
    // float on the way.
    EXPECT_EQ(*again, *v);
}

TEST(WriterTest, StreamingWriterPlacesSeparators) {
    zj::TextWriter w(zj::Style::pretty);
    w.begin_object();
    w.key("z");
    // Written at float width, so the text is 0.1 and not the widened 0.10000000149011612.
    w.number_f32(0.1f);
    // Keys keep the order of the calls, so "a" may follow "z"; the streaming writer does not sort.
    w.key("a");
    w.begin_array();
    w.integer(-1);
    // A complete value can be placed in the middle of a stream and is indented from the current
    // depth.
    w.value(zj::Value::object({{"k", "v"}}));
    w.end_array();
    w.key("e");
    w.begin_array();
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"z\": 0.1,\n"
              "  \"a\": [\n"
              "    -1,\n"
              "    {\n"
              "      \"k\": \"v\"\n"
              "    }\n"
              "  ],\n"
              "  \"e\": []\n"
              "}");
}

TEST(WriterTest, DeepNestingKeepsTheIndent) {
    // Deeper than the indent table: each level still adds two spaces.
    zj::Value v = 1;
    // Each round wraps the value in an array and an object, so 60 rounds give 120 levels.
    for (int i = 0; i < 60; ++i) v = zj::Value::object({{"k", zj::Value::array({v})}});
    const std::string text = zj::write(v, zj::Style::pretty);
    // 120 levels of two spaces put the innermost number at column 240; its closing bracket sits
    // one level further out, at 238.
    EXPECT_NE(text.find("\n" + std::string(240, ' ') + "1\n"), std::string::npos);
    EXPECT_NE(text.find("\n" + std::string(238, ' ') + "]\n"), std::string::npos);
    auto back = zj::parse(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, v);
    EXPECT_EQ(zj::write(*back), zj::write(v));
}

TEST(WriterTest, RunsOfElementsWrittenApartJoinAsOneWritersText) {
    // Element i: {"i": i, "x": [i, 0.5]}; elements 3 and 5 refuse their 0.5.
    auto element = [](zj::TextWriter& w, int i) {
        w.begin_object();
        w.key("i");
        w.integer(i);
        w.key("x");
        w.begin_array();
        w.integer(i);
        w.number(0.5);
        // The refusal has to follow the number and come before the array is closed, because the
        // path is taken from the current place: the number just written is x[1].
        if (i == 3 || i == 5) w.refuse("bad value");
        w.end_array();
        w.end_object();
    };
    // Leaves two objects and the array open, which gives the path prefix a.list; close ends them
    // in reverse.
    auto open = [](zj::TextWriter& w) {
        w.begin_object();
        w.key("a");
        w.begin_object();
        w.key("list");
        w.begin_array();
    };
    auto close = [](zj::TextWriter& w) {
        w.end_array();
        w.end_object();
        w.end_object();
    };
    struct Split {
        const char* name;
        std::vector<int> starts;   // the first element of each run; 7 elements in all
    };
    const Split splits[] = {{"one run", {0}}, {"three runs", {0, 3, 4}}, {"a run per element", {0, 1, 2, 3, 4, 5, 6}}};
    for (zj::Style style : {zj::Style::pretty, zj::Style::compact}) {
        zj::TextWriter whole(style);
        open(whole);
        for (int i = 0; i < 8; ++i) element(whole, i);
        close(whole);
        ASSERT_TRUE(whole.failure());
        // Element 5 refuses too, but the first refusal is the one kept.
        EXPECT_EQ(*whole.failure(), "bad value in a.list[3].x[1]");
        for (const Split& split : splits) {
            SCOPED_TRACE(split.name);
            zj::TextWriter joined(style);
            open(joined);
            std::vector<zj::TextWriter> runs;
            // Runs are taken from the joined writer once the array is open, and each is told the
            // index of its first element. Without it, element 3 as the start of a run would be
            // reported as list[0].
            for (int first : split.starts) runs.push_back(joined.elements_from(static_cast<std::size_t>(first)));
            // Written last run first, as pool tasks may finish.
            for (std::size_t r = runs.size(); r-- > 0;) {
                // A run ends where the next one starts, and the last ends before element 7. For
                // {0, 3, 4} the runs cover 0 to 2, then 3, then 4 to 6.
                const int end = r + 1 < split.starts.size() ? split.starts[r + 1] : 7;
                for (int i = split.starts[r]; i < end; ++i) element(runs[r], i);
            }
            // Order in the vector decides, not the order of writing, so separators fall into place
            // between runs.
            joined.append(runs);
            element(joined, 7);   // the writer counts on after the runs
            close(joined);
            EXPECT_EQ(joined.text(), whole.text());
            // In the splits with several runs, element 5 is refused before element 3 in time, yet
            // the failure at the lower index must win.
            EXPECT_EQ(joined.failure(), whole.failure());
        }
    }
}

TEST(WriterTest, AWriterWithASinkHandsOnTheWholeWritersTextInPieces) {
    // 300 elements {"i": i, "s": "..."}, the middle ones written as runs put back in order;
    // element 150 refuses its value.
    auto write = [](zj::TextWriter& w) {
        w.begin_object();
        w.key("list");
        w.begin_array();
        // The first hundred elements go straight into the writer, so the runs have to join on to
        // text that may already have been handed to the sink.
        for (int i = 0; i < 100; ++i) {
            w.begin_object();
            w.key("i");
            w.integer(i);
            w.end_object();
        }
        std::vector<zj::TextWriter> runs{w.elements_from(100), w.elements_from(180), w.elements_from(181)};
        const int ends[] = {180, 181, 300};
        // i is declared in the outer loop and is not reset, so each run goes on where the one
        // before it ended: 100 to 179, 180 alone, then 181 to 299.
        for (int r = 0, i = 100; r < 3; ++r)
            for (; i < ends[r]; ++i) {
                runs[static_cast<std::size_t>(r)].begin_object();
                runs[static_cast<std::size_t>(r)].key("s");
                // Lengths cycle from 0 to 12, so piece boundaries fall at varying places within
                // elements.
                runs[static_cast<std::size_t>(r)].string(std::string(static_cast<std::size_t>(i % 13), 'x'));
                if (i == 150) runs[static_cast<std::size_t>(r)].refuse("bad value");
                runs[static_cast<std::size_t>(r)].end_object();
            }
        w.append(runs);
        w.end_array();
        w.end_object();
    };
    for (zj::Style style : {zj::Style::pretty, zj::Style::compact}) {
        zj::TextWriter whole(style);
        write(whole);
        // From a single byte up to 1 MiB, which is more than the whole text.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 20}) {
            SCOPED_TRACE(piece);
            std::string joined;
            std::size_t pieces = 0;
            // The sink captures joined and pieces by reference, so both are declared before the
            // writer that calls it.
            zj::TextWriter streamed(
                style,
                [&](std::string_view text) {
                    EXPECT_FALSE(text.empty());
                    // The text is copied at once, so the test does not rely on the view staying
                    // valid after the call.
                    joined += text;
                    ++pieces;
                },
                piece);
            write(streamed);
            // With a sink, text() holds only what has not been handed on yet.
            EXPECT_LE(streamed.text().size(), whole.text().size());
            // The last part may still be waiting in the writer; without the flush, joined could
            // lack the end of the document.
            streamed.flush();
            EXPECT_TRUE(streamed.text().empty());
            EXPECT_EQ(joined, whole.text());
            EXPECT_EQ(streamed.failure(), whole.failure());
            // Shows that small piece sizes really deliver text in parts; the 1 MiB size is left
            // out because it may arrive in one piece.
            if (piece < 100) EXPECT_GT(pieces, 10u);
        }
    }
}
