/*
 * Saves, reads, loads, applies and lists scale files in temporary folders on the real file system.
 * `d_major` builds the session that most tests save from, `args_with_path` makes the JSON
 * arguments, and the results are read back either through the commands or directly with
 * `read_scale_file` and `read_any_scale_file`. The stored fixture ties the writer to exact bytes
 * and also supplies the text from which damaged or altered files are made. Each `Scratch` must
 * outlive the use of the paths under it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scale_fixtures.h"
#include "zandrel_vocrest_commands/scale_files.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace scale_fixtures;
namespace fs = std::filesystem;
using zandrel_vocrest_commands::cmd_scale::read_any_scale_file;
using zandrel_vocrest_commands::cmd_scale::read_scale_file;
using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::ReferenceSource;

// Binary mode keeps line ends as they are, so comparing two results compares the files byte for
// byte. A file that cannot be opened gives an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fresh folder for one test, removed afterwards.
struct Scratch {
    fs::path root;
    explicit Scratch(const std::string& name)
        : root(zandrel_vocrest_testing::fresh_folder("zv_scale_file_" + name)) {}
    ~Scratch() { fs::remove_all(root); }
    // `relative` may contain folders, which are created as needed. Binary mode writes "\r\n" and
    // bytes that are not UTF-8 unchanged. The temporary stream closes at the end of its statement,
    // so the file is complete when the path is returned.
    fs::path write(const fs::path& relative, const std::string& text) const {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// The path goes through `Value` so that it is escaped properly, while `more` is raw JSON members
// without braces. The closing brace is cut off and added again: {"path":"/t/a.mts"} with "x":1
// becomes {"path":"/t/a.mts","x":1}.
std::string args_with_path(const fs::path& path, const std::string& more = "") {
    std::string args = text(Value::object({{"path", path.string()}}));
    if (!more.empty()) args = args.substr(0, args.size() - 1) + "," + more + "}";
    return args;
}

// This file has to agree with `d_major` and with the save arguments in the first test. The reader
// test also searches it for exact pieces of text, so a change of spacing matters there too.
const fs::path fixture = fs::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "d_major.mts";

// D major at 442 Hz with a stretch, named degrees and one non_scale degree.
Session d_major() {
    // `scale.set` has to come first, because it replaces the steps and resets the stretch. The
    // later changes are written straight into the document and add no undo step, which leaves
    // "scale.set" as the last undo name.
    Session session = Session::make(48000);
    run(session, "scale.set", R"({"name": "Major", "tonic": "D"})");
    session.document.reference_pitch = 442.0;
    session.document.scale.stretch_cents_per_octave = 1.5;
    session.document.scale.steps[1].name = "re";
    session.document.scale.steps[6].kind = DegreeKind::non_scale;
    return session;
}

TEST(ScaleFileTest, SavedFileMatchesTheFixtureAndReadsBack) {
    Scratch scratch("save");
    Session session = d_major();
    // The folders "a" and "b" do not exist yet; the save has to create them.
    const fs::path saved = scratch.root / "a" / "b" / "d.mts";
    EXPECT_EQ(text(run(session, "scale.save_file",
                       args_with_path(saved, R"("name": " D major ", "category": "Modes", "comment": "tab\there",)"
                                             R"("relevant": {"tonic": false})"))),
              text(Value::object({{"name", " D major "}, {"path", saved.string()}})));
    EXPECT_EQ(contents(saved), contents(fixture));
    EXPECT_EQ(session.undo_names().back(), "scale.set");   // the save itself took no snapshot

    auto read = read_scale_file(saved);
    ASSERT_TRUE(read) << read.error().text();
    Session expected = d_major();
    // The name given to the save, spaces included, is stored as the scale's name too, so the
    // expected scale needs it before comparing.
    expected.document.scale.name = " D major ";
    EXPECT_EQ(read->scale, expected.document.scale);
    EXPECT_EQ(read->name, " D major ");
    EXPECT_EQ(read->category, "Modes");
    EXPECT_EQ(read->comment, "tab\there");
    EXPECT_EQ(read->reference_pitch, 442.0);
    // Only `tonic` was given, as false. The other marks take their defaults: mode, tuning and
    // stretch on, pitch off.
    EXPECT_FALSE(read->relevant.tonic);
    EXPECT_TRUE(read->relevant.mode && read->relevant.tuning && read->relevant.stretch);
    EXPECT_FALSE(read->relevant.pitch);

    // Marks: absent gives the defaults, a partial object fills in the rest.
    run(session, "scale.save_file", args_with_path(saved, R"("name": "  ", "relevant": {"pitch": true})"));
    read = read_scale_file(saved);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "Major");
    EXPECT_TRUE(read->relevant.tonic && read->relevant.pitch);
    EXPECT_EQ(text(run(session, "scale.save_file", "{}"))
                  .rfind("\"error: invalid arguments: scale.save_file: missing field `path`", 0),
              0u);
}

TEST(ScaleFileTest, ReaderTagsErrorsAndTonics) {
    Scratch scratch("read");
    std::string body = contents(fixture);
    // Changes the first occurrence of `from` in a copy of the fixture. `from` must occur there:
    // otherwise `find` returns npos and `replace` throws.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = body;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The reader accepts this second format tag as well. The tag is compared with case, so the
    // capital letter in the next file is enough to refuse it.
    const fs::path melvark = scratch.write("old.mts", with("\"zandrel-vocrest-scale\"", "\"melvark-scale\""));
    EXPECT_TRUE(read_scale_file(melvark));
    const fs::path capital = scratch.write("cap.mts", with("\"zandrel-vocrest-scale\"", "\"Zandrel-vocrest-scale\""));
    EXPECT_EQ(read_scale_file(capital).error().text(), capital.string() + " is not a Zandrel - Vocrest scale file");
    const fs::path no_category = scratch.write("nocat.mts", with("\"category\": \"Modes\",", ""));
    // The message must start with the file's path and also mention a line, so that a user can find
    // the gap.
    const std::string message = read_scale_file(no_category).error().text();
    EXPECT_EQ(message.rfind(no_category.string() + ": missing field `category`", 0), 0u) << message;
    EXPECT_NE(message.find("line"), std::string::npos) << message;
    EXPECT_EQ(read_scale_file(scratch.root / "none.mts").error().text(),
              (scratch.root / "none.mts").string() + ": No such file or directory");

    // A stored tonic of 12 or more names a pitch class all the same.
    const fs::path high = scratch.write("high.mts", with("\"tonic\": 2,", "\"tonic\": 14,"));
    ASSERT_TRUE(read_scale_file(high));
    EXPECT_EQ(read_scale_file(high)->scale.tonic, 2);

    // ".SCL" is a Scala file on the given tonic; a name without extension is ours.
    const fs::path scala = scratch.write("x.SCL", "Three\n2\n400.0\n2/1\n");
    auto any = read_any_scale_file(scala, 5);
    ASSERT_TRUE(any) << any.error().text();
    EXPECT_FALSE(any->own_file);
    EXPECT_EQ(any->scale.tonic, 5);
    EXPECT_EQ(any->scale.steps.size(), 2u);
    // The same text as above fails under a name without extension, so the name picks the reader,
    // not the content.
    const fs::path bare = scratch.write("bare", "Three\n2\n400.0\n2/1\n");
    EXPECT_EQ(read_any_scale_file(bare, 5).error().text().rfind(bare.string() + ": ", 0), 0u);
}

TEST(ScaleFileTest, LoadFileAppliesOnlyTheRelevantAspects) {
    Scratch scratch("load");
    Session source = d_major();
    // Makes the file's steps differ from the library's, so that steps loaded against the marks
    // would be noticed.
    source.document.scale.steps[0].cents = 10.0;
    const fs::path only_tonic = scratch.root / "t.mts";
    run(source, "scale.save_file", args_with_path(only_tonic, R"("relevant": {"mode": false, "tuning": false})"));

    Session session = Session::make(48000);
    run(session, "scale.set", R"({"name": "Dorian"})");
    const auto dorian = session.document.scale;
    // Tonic and stretch come from the file, while the Dorian name and steps stay. The pitch stays
    // at 440 although the file holds 442, because its mark is off by default.
    EXPECT_EQ(text(run(session, "scale.load_file", args_with_path(only_tonic))), R"({"scale":"Dorian","tonic":2})");
    EXPECT_EQ(session.document.scale.steps, dorian.steps);
    EXPECT_EQ(session.document.scale.stretch_cents_per_octave, 1.5);
    EXPECT_EQ(session.document.reference_pitch, 440.0);
    session.document.prefs.scale_locked = true;   // opening a file is no degree edit

    // 500 is the upper limit and loads; 379.5 is just below the lower one. Writing the field
    // directly gets such a value into a file, since the save does not refuse it and the range is
    // checked on loading.
    for (const auto& [hz, ok] : {std::pair{500.0, true}, std::pair{379.5, false}}) {
        source.document.reference_pitch = hz;
        const fs::path with_pitch = scratch.root / "p.mts";
        run(source, "scale.save_file", args_with_path(with_pitch, R"("relevant": {"pitch": true})"));
        const std::string before = document_text(session);
        const Value result = run(session, "scale.load_file", args_with_path(with_pitch));
        if (ok) {
            EXPECT_EQ(text(result), R"({"scale":"Major","tonic":2})");
            EXPECT_EQ(session.document.reference_pitch, 500.0);
            // A pitch taken from a file counts as typed.
            EXPECT_EQ(session.document.reference_source, ReferenceSource::typed);
        } else {
            EXPECT_EQ(text(result), R"("error: invalid arguments: reference pitch must be 380 to 500 Hz")");
            EXPECT_EQ(document_text(session), before);
        }
    }
    const fs::path scala = scratch.write("s.scl", "Three\n2\n400.0\n2/1\n");
    // `scale.load_file` refuses a Scala file with an error that starts with its path, whereas
    // `scale.apply_preset` accepts one.
    EXPECT_EQ(text(run(session, "scale.load_file", args_with_path(scala))).rfind("\"error: " + scala.string() + ": ", 0), 0u);
}

TEST(ScaleFileTest, ApplyPresetFromTheLibraryOrAFile) {
    Scratch scratch("apply");
    Session source = d_major();
    const fs::path own = scratch.root / "own.mts";
    run(source, "scale.save_file", args_with_path(own));
    const fs::path scala = scratch.write("s.SCL", "Three\n2\n400.0\n2/1\n");

    Session session = Session::make(48000);
    session.document.scale.tonic = 9;
    session.document.prefs.scale_locked = true;
    // The name wins over the path, so the absent file causes no error. An unknown name does not
    // fall back to the path either, and a bad tonic is reported before a bad name.
    EXPECT_EQ(text(run(session, "scale.apply_preset", R"({"name": "major", "path": "/no/such.mts"})")),
              R"({"scale":"Major","steps":7,"tonic":9})");
    EXPECT_EQ(text(run(session, "scale.apply_preset", R"({"name": "nope", "path": "/no/such.mts"})")),
              R"("error: invalid arguments: no scale nope")");
    EXPECT_EQ(text(run(session, "scale.apply_preset", R"({"tonic": "H", "name": "nope"})")),
              R"("error: invalid arguments: bad tonic H")");
    EXPECT_EQ(text(run(session, "scale.apply_preset", "{}")), R"("error: invalid arguments: give name or path")");
    // With mode, tuning and stretch turned off just the tonic is applied: 14 wraps to 2 and the
    // scale stays Major.
    EXPECT_EQ(text(run(session, "scale.apply_preset",
                       R"({"name": "dorian", "tonic": 14, "mode": false, "tuning": false, "stretch": false})")),
              R"({"scale":"Major","steps":7,"tonic":2})");

    // The reference pitch: the explicit one wins, a file of ours offers its own, others none.
    const std::pair<std::string, double> cases[] = {
        {args_with_path(scala, R"("preset_pitch": true)"), 440.0},
        {args_with_path(own, R"("preset_pitch": true)"), 442.0},
        {args_with_path(own, R"("preset_pitch": true, "pitch": 380)"), 380.0},
        {R"({"name": "major", "preset_pitch": true})", 380.0},
    };
    for (const auto& [args, hz] : cases) {
        EXPECT_TRUE(run(session, "scale.apply_preset", args).is_object()) << args;
        EXPECT_EQ(session.document.reference_pitch, hz) << args;
    }
    const std::string before = document_text(session);
    // "Hijaz" is a usable name, yet a pitch out of range refuses the whole call, so no part of the
    // preset is applied.
    EXPECT_EQ(text(run(session, "scale.apply_preset", R"({"name": "Hijaz", "pitch": 500.5})")),
              R"("error: invalid arguments: scale.apply_preset: `pitch` out of range 380 to 500: 500.5")");
    EXPECT_EQ(document_text(session), before);
}

TEST(ScaleListingTest, FoldersSubfoldersAndSorting) {
    Scratch scratch("list");
    Session maker = d_major();
    // `name` is pasted into the JSON without escaping, so it must not contain quotes or
    // backslashes. The comment is built from the name to show that each entry belongs to its own
    // file.
    const auto saved = [&](const fs::path& relative, const std::string& name) {
        fs::create_directories((scratch.root / relative).parent_path());
        run(maker, "scale.save_file",
            args_with_path(scratch.root / relative, "\"name\": \"" + name + "\", \"comment\": \"c " + name + "\""));
    };
    saved("zeta.mts", "Zeta");
    // The ending must be lower case, unlike that of a Scala file. The listing covers the folder
    // and one level below it, so "Alpha/one.mts" appears and "deep/inner/two.mts" does not. The
    // broken file is left out without failing the rest.
    saved("Upper.MTS", "Ignored");
    saved("Alpha/one.mts", "One");
    saved("deep/inner/two.mts", "Ignored too");
    saved("b.mts", "Beta");
    scratch.write("broken.mts", "{not json");
    ASSERT_EQ(::mkfifo((scratch.root / "pipe.mts").c_str(), 0600), 0);   // never opened, so never waited on
    saved("odd.mts", "Odd");   // moved into a folder whose name is not UTF-8
    // Neither byte is valid UTF-8. Each comes back as its own U+FFFD, written "\xef\xbf\xbd" in
    // the expected category and path.
    fs::create_directories(scratch.root / std::string("\xff\xfe"));
    fs::rename(scratch.root / "odd.mts", scratch.root / std::string("\xff\xfe") / "odd.mts");

    const std::string root = scratch.root.string();
    const Value listed = run(maker, "scale.list_files", text(Value::object({{"dir", root}})));
    // Entries are sorted by category, then by name. Files directly in the folder get the category
    // "User", others the name of their subfolder.
    EXPECT_EQ(text(listed),
              text(Value(zandrel_vocrest_json::Array{
                  Value::object({{"category", "Alpha"}, {"comment", "c One"}, {"name", "One"},
                                 {"path", (scratch.root / "Alpha" / "one.mts").string()}}),
                  Value::object({{"category", "User"}, {"comment", "c Beta"}, {"name", "Beta"},
                                 {"path", (scratch.root / "b.mts").string()}}),
                  Value::object({{"category", "User"}, {"comment", "c Zeta"}, {"name", "Zeta"},
                                 {"path", (scratch.root / "zeta.mts").string()}}),
                  Value::object({{"category", "\xef\xbf\xbd\xef\xbf\xbd"}, {"comment", "c Odd"}, {"name", "Odd"},
                                 {"path", root + "/\xef\xbf\xbd\xef\xbf\xbd/odd.mts"}}),
              })));
    // A folder that is not there, or something else in its place, is named, not listed empty.
    for (const char* command : {"scale.list_files", "scale.list_scala"}) {
        // Both commands go through the same checks, so the trace tells which one failed.
        SCOPED_TRACE(command);
        EXPECT_EQ(text(run(maker, command, R"({"dir": "/no/such/folder"})")), R"("error: /no/such/folder: no such folder")");
        const std::string pipe = (scratch.root / "pipe.mts").string();
        EXPECT_EQ(text(run(maker, command, text(Value::object({{"dir", pipe}})))), text(Value("error: " + pipe + ": not a folder")));
        const std::string file = (scratch.root / "b.mts").string();
        EXPECT_EQ(text(run(maker, command, text(Value::object({{"dir", file}})))), text(Value("error: " + file + ": not a folder")));
    }
    EXPECT_EQ(text(run(maker, "scale.list_files", "{}")).rfind("\"error: invalid arguments: scale.list_files: ", 0), 0u);

    Scratch scala("scala");
    // The name comes from the file name and the comment from the first line that is not a "!"
    // comment, even an indented one. Spaces and "\r" around it are trimmed.
    scala.write("Pelog.SCL", "! pelog.scl\n   ! indented comment\r\n  A pelog tuning  \r\n5\n");
    // The empty second line already is the description, so the comment is empty and the "5" is not
    // taken for it.
    scala.write("blank.scl", "!\n\n5\n");
    // A description that is not UTF-8 gives an empty comment, but the file is still listed.
    scala.write("Gamelan/bad.scl", "\xff\xfe\n");
    scala.write("notes.txt", "x");
    ASSERT_EQ(::mkfifo((scala.root / "pipe.scl").c_str(), 0600), 0);
    // Names are compared with case, so "Pelog" comes before "blank". Here files directly in the
    // folder get the category "External", and the pipe and the text file are left out.
    EXPECT_EQ(text(run(maker, "scale.list_scala", text(Value::object({{"dir", scala.root.string()}})))),
              text(Value(zandrel_vocrest_json::Array{
                  Value::object({{"category", "External"}, {"comment", "A pelog tuning"}, {"name", "Pelog"},
                                 {"path", (scala.root / "Pelog.SCL").string()}}),
                  Value::object({{"category", "External"}, {"comment", ""}, {"name", "blank"},
                                 {"path", (scala.root / "blank.scl").string()}}),
                  Value::object({{"category", "Gamelan"}, {"comment", ""}, {"name", "bad"},
                                 {"path", (scala.root / "Gamelan" / "bad.scl").string()}}),
              })));
}

}  // namespace
