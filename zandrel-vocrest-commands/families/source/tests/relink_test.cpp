/*
 * Checks that source.relink moves a source to another path when the file there has the same
 * content hash, and refuses it otherwise. One session is imported without detection, relinked to a
 * copy, and then given a table of requests that must leave the document unchanged.
 */
#include <gtest/gtest.h>

#include "source_fixtures.h"

namespace {

using namespace source_fixtures;

class RelinkTest : public AudioFolder {};

TEST_F(RelinkTest, PointsTheSourceAtAFileWithTheSameContent) {
    Session session = Session::make(48000);
    const std::string path = sung_wav("take.wav", 48000);
    ASSERT_TRUE(run(session, "source.import", Value::object({{"path", path}, {"no_detect", true}})).is_object());
    // Set by hand so that the successful relink has a flag to clear.
    session.document.sources[0].audio_missing = true;
    const auto old_audio = session.audio_of(1);

    const std::string moved = (folder / "moved.wav").string();
    // A byte-for-byte copy has the same hash, which is what the command compares.
    std::filesystem::copy_file(path, moved);
    EXPECT_EQ(text(run(session, "source.relink", Value::object({{"source", 1}, {"path", moved}}))),
              text(Value::object({{"path", moved}, {"source", 1}})));
    EXPECT_EQ(session.document.sources[0].path, moved);
    EXPECT_FALSE(session.document.sources[0].audio_missing);
    // The audio is a different object with equal samples, so relinking reads the file again
    // instead of keeping the old buffer.
    EXPECT_NE(session.audio_of(1), old_audio);
    EXPECT_EQ(*session.audio_of(1), *old_audio);
    // Relinking to the path already stored succeeds too.
    EXPECT_TRUE(run(session, "source.relink", Value::object({{"source", 1}, {"path", moved}})).is_object());

    // A take at another rate gives a valid WAV file whose bytes, and so whose hash, differ.
    const std::string other = sung_wav("other.wav", 44100);
    const auto before = session.document;
    struct Case {
        const char* name;
        Value args;
        std::string error;
    } cases[] = {
        {"other content", Value::object({{"source", 1}, {"path", other}}),
         "error: the file's content differs from the source (hash mismatch)"},
        {"unknown source", Value::object({{"source", 8}, {"path", moved}}), "error: invalid arguments: no source 8"},
        {"an unreadable file before an unknown source", Value::object({{"source", 8}, {"path", "/nonexistent/x.wav"}}),
         "error: /nonexistent/x.wav: No such file or directory"},
        {"keys are exact", json(R"({"Source": 1, "PATH": "x"})"),
         "error: invalid arguments: source.relink: unknown field `PATH`, did you mean `path`?"},
        {"three elements", json(R"([1, "x", 2])"),
         "error: invalid arguments: source.relink: invalid length 3, expected fewer elements in array"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The error is compared in full, not by its beginning.
        EXPECT_EQ(run(session, "source.relink", row.args), Value(row.error));
        EXPECT_EQ(session.document, before);
    }
}

}  // namespace
