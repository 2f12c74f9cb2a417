/*
 * Runs the commands that load and save Scala scale and keyboard mapping files against real files
 * and compares their replies as exact JSON text. A round trip first saves, then changes the
 * session, then loads, so the expected values can only come from the file. Refused loads are
 * followed by a check that the document, or at least the scale's name, is as it was. Files written
 * here go to one scratch folder shared by all tests of the process, so each test needs file names
 * of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "scale_fixtures.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace scale_fixtures;
namespace fs = std::filesystem;
using zandrel_vocrest_model::ReferenceSource;

// Builds the JSON arguments for a load or save. The save commands answer with the same object, so
// the tests use it as the expected reply too.
std::string quoted_path(const fs::path& path) { return text(Value::object({{"path", path.string()}})); }

/// A file name in this process's scratch folder, which is removed when the process ends.
fs::path scratch(const std::string& name) {
    struct Folder {
        fs::path path = zandrel_vocrest_testing::fresh_folder("zv_scala");
        ~Folder() {
            // The error_code overload keeps remove_all from throwing on a file system error; an
            // exception leaving a destructor would end the process.
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    // A function-local static: the folder is made on the first call, kept for later calls and
    // removed when statics are destroyed at exit.
    static const Folder folder;
    return folder.path / name;
}

// Two tests read the example files installed with Yoshimi, so they need that package's files at
// this path.
const fs::path yoshimi = "/usr/share/yoshimi/examples";

TEST(ScalaCommandsTest, KeyboardMappingsSetTheReferenceWithinRange) {
    Session session = Session::make(48000);
    const Value loaded = run(session, "scale.load_kbm", quoted_path(yoshimi / "Microtonal Keymap Demo.kbm"));
    EXPECT_EQ(text(loaded), R"({"reference_pitch":432.0,"tonic":0})");
    EXPECT_EQ(session.document.reference_pitch, 432.0);
    EXPECT_EQ(session.document.reference_source, ReferenceSource::typed);

    // A4 at 1000 Hz is no reference pitch: refused, nothing changed.
    session.document.scale.tonic = 3;
    const std::string before = document_text(session);
    EXPECT_EQ(text(run(session, "scale.load_kbm", quoted_path(fs::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "a4_at_1000_hz.kbm"))),
              R"("error: invalid arguments: reference pitch must be 380 to 500 Hz")");
    EXPECT_EQ(document_text(session), before);

    // A mapping saved and loaded again gives back the reference pitch and the tonic.
    session.document.scale.tonic = 4;
    session.document.reference_pitch = 442.0;
    const fs::path saved = scratch("e.kbm");
    EXPECT_EQ(text(run(session, "scale.save_kbm", quoted_path(saved))), quoted_path(saved));
    // Both values are moved away from the saved ones, so a load that did nothing could not pass.
    session.document.scale.tonic = 0;
    session.document.reference_pitch = 440.0;
    EXPECT_EQ(text(run(session, "scale.load_kbm", quoted_path(saved))), R"({"reference_pitch":442.0,"tonic":4})");

    const fs::path truncated = scratch("short.kbm");
    // Five lines of the mapping header, ending after the reference note. The sixth should hold the
    // frequency, which is why the error names a line that is not in the file.
    std::ofstream(truncated) << "12\n0\n127\n60\n69\n";
    EXPECT_EQ(text(run(session, "scale.load_kbm", quoted_path(truncated))),
              "\"error: " + truncated.string() + ": line 6: missing reference frequency\"");
}

TEST(ScalaCommandsTest, ScaleFilesLoadOnTheTonicAndSaveRoundTrips) {
    Session session = Session::make(48000);
    // The two values set here have opposite fates: the tonic must survive the load, while the
    // stretch must go back to zero.
    session.document.scale.tonic = 2;
    session.document.scale.stretch_cents_per_octave = 4.0;
    EXPECT_EQ(text(run(session, "scale.load_scl", quoted_path(yoshimi / "Microtonal Tuning Demo.scl"))),
              R"x({"scale":"1/4-comma meantone scale. Pietro Aaron's temperament (1523)","steps":12})x");
    const auto& scale = session.document.scale;
    EXPECT_EQ(scale.tonic, 2);
    EXPECT_EQ(scale.stretch_cents_per_octave, 0.0);
    // Step 0 is the tonic, so index 4 is the major third of the twelve steps. Quarter-comma
    // meantone makes it pure: 1200 * log2(5/4) = 386.3137 cents.
    EXPECT_NEAR(scale.steps[4].cents, 386.3137, 1e-4);   // 5/4
    EXPECT_NEAR(scale.period_cents, 1200.0, 1e-9);

    const fs::path saved = scratch("meantone.scl");
    EXPECT_EQ(text(run(session, "scale.save_scl", quoted_path(saved))), quoted_path(saved));
    // A copy, because the reference named scale above follows the document and would show the
    // major scale after the next command.
    const auto written = session.document.scale;
    run(session, "scale.set", R"({"name": "major"})");
    run(session, "scale.load_scl", quoted_path(saved));
    EXPECT_EQ(session.document.scale.name, written.name);
    // An assertion and not an expectation, since the loop below indexes both lists and must not
    // run past the shorter one.
    ASSERT_EQ(session.document.scale.steps.size(), written.steps.size());
    for (std::size_t i = 0; i < written.steps.size(); ++i)
        EXPECT_NEAR(session.document.scale.steps[i].cents, written.steps[i].cents, 1e-6);

    // A scale without degrees would give a file that does not read back; a missing folder is
    // the system's error.
    run(session, "scale.set", R"({"cents": []})");
    const fs::path empty = scratch("empty.scl");
    // Finding the prefix at position 0 with rfind is a starts-with test; the rest of the message
    // is left open.
    EXPECT_EQ(text(run(session, "scale.save_scl", quoted_path(empty))).rfind("\"error: ", 0), 0u);
    EXPECT_FALSE(fs::exists(empty));
    run(session, "scale.set", R"({"name": "major"})");
    EXPECT_EQ(text(run(session, "scale.save_scl", quoted_path(scratch("no/such/folder.scl")))),
              "\"error: " + scratch("no/such/folder.scl").string() + ": No such file or directory\"");
    EXPECT_EQ(text(run(session, "scale.load_scl", quoted_path(scratch("missing.scl")))),
              "\"error: " + scratch("missing.scl").string() + ": No such file or directory\"");
}

TEST(ScalaCommandsTest, LoadErrorsNameTheFileAndLineAndRefuseSpecialFiles) {
    Session session = Session::make(48000);
    const fs::path bad = scratch("bad.scl");
    std::ofstream(bad) << "! bad.scl\nName\n2\n100.0\n7.0.0\n";
    const fs::path folder = scratch("folder.scl");
    fs::create_directories(folder);
    const fs::path fifo = scratch("pipe.scl");
    // mkfifo fails when the path already exists, so any leftover is removed first.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = scratch("huge.scl");
    std::ofstream(huge) << "Name\n";
    // Grows the file to 5 MiB, or 5242880 bytes, without writing them, which puts it above the
    // limit of 4 MiB.
    fs::resize_file(huge, std::uint64_t{5} << 20);
    const std::pair<fs::path, std::string> cases[] = {
        {bad, "line 5: bad cents 7.0.0"},
        {folder, "not a regular file"},
        {fifo, "not a regular file"},           // blocked in its open before
        {"/dev/zero", "not a regular file"},     // read for ever before
        {huge, "larger than the limit of 4 MiB"},
    };
    const std::string before = session.document.scale.name;
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(text(run(session, "scale.load_scl", quoted_path(path))), "\"error: " + path.string() + ": " + reason + "\"");
        // Checked after each case, so a load that cleared the scale before failing is caught at
        // the file that caused it.
        EXPECT_EQ(session.document.scale.name, before);
    }
}

}  // namespace
