/*
 * Drives the file commands through the registry by name and checks three things after them: the
 * returned JSON or error text, the session's fields, and the bytes on disk. Sources are put into
 * the session directly, with a real audio file, its hash and its decoded samples, so no import or
 * analysis command has to work first. Audio is matched by content hash throughout, which is why
 * the tests move, rewrite, link or copy files between a save and an open and then look at which
 * sources come back. Several sessions in one test stand for separate programs that share a project
 * file; they meet only through the disk.
 */
#include "zandrel_vocrest_commands/cmd_file.h"
#include "common/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_model/zip_archive.h"
#include "zandrel_vocrest_model/sha256.h"
#include "zandrel_vocrest_model/wav_reader.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace test_signals = zandrel_vocrest_testing::test_signals;
using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleFormat;

// The result of a command as compact JSON, or "error: " and its text.
std::string run(Session& session, std::string_view name, const Value& args) {
    // Both outcomes become one string, so a single comparison covers success and failure and a
    // mismatch prints the command's own error text.
    auto result = registry::execute(session, name, args);
    return result ? zandrel_vocrest_json::write(*result) : "error: " + result.error().text();
}
std::string run(Session& session, std::string_view name, const std::string& args) {
    // The parse result is dereferenced unchecked, so `args` has to be well-formed JSON.
    return run(session, name, *zandrel_vocrest_json::parse(args));
}
// Takes string literals as an exact match, so no conversion to std::string has to compete with one
// to Value. The default "null" stands for a call without arguments; `file.new` then falls back to
// its own defaults.
std::string run(Session& session, std::string_view name, const char* args = "null") {
    return run(session, name, std::string(args));
}

Value path_args(const fs::path& path) { return Value::object({{"path", path.string()}}); }

// Needs a readable file, since the result is dereferenced unchecked. Comparing the value with a
// source's `sha256` therefore compares whole file contents.
std::string sha_of(const fs::path& path) { return *zandrel_vocrest_model::file_sha256(path); }

// Each test works in a fresh folder of its own; relative paths in the tests never resolve
// against the working folder by accident.
class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zandrel_vocrest_testing::fresh_folder("zandrel-vocrest-file");
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the links some tests
    // make do no harm here.
    void TearDown() override { fs::remove_all(folder); }

    // A fifth of a second of a sine written at `path`.
    static AudioBuffer write_take(const fs::path& path, double hz = 220.0, std::uint32_t rate = 48000,
                                  SampleFormat format = SampleFormat::int16) {
        // Lets a test name a subfolder that does not exist yet; for a folder that is already there
        // this does nothing.
        fs::create_directories(path.parent_path());
        // rate / 5 gives 9600 frames at 48000 Hz and 8820 at 44100 Hz. The same arguments give the
        // same bytes, so a test can bring back a lost file by writing it again.
        AudioBuffer buffer = AudioBuffer::mono(rate, test_signals::sine(hz, rate, rate / 5, 0.5));
        // Only the exact extension ".aiff" selects AIFF; any other name gets WAV data.
        const bool aiff = path.extension() == ".aiff";
        EXPECT_TRUE(aiff ? zandrel_vocrest_model::audio_file::save_aiff(buffer, path, format) : zandrel_vocrest_model::audio_file::save_wav(buffer, path, format));
        return buffer;
    }

    // A source for the audio file at `file`, stored under `stored` (the file's path when empty),
    // with one note and a clip on a new track; its audio is loaded as opening would load it.
    static std::uint32_t add_source(Session& session, const fs::path& file, std::string stored = "") {
        auto& document = session.document;
        zandrel_vocrest_model::Source source;
        source.id = document.take_source_id();
        source.name = file.filename().string();
        source.path = stored.empty() ? file.string() : stored;
        // Hashes the bytes as they are at this moment. When a test rewrites the file later, the
        // source keeps the old hash and the new content no longer counts as its audio.
        source.sha256 = sha_of(file);
        auto audio = zandrel_vocrest_model::audio_file::load(file);
        // A failed expectation does not stop the function, and the lines below dereference
        // `audio`, so `file` has to be decodable.
        EXPECT_TRUE(audio);
        source.sample_rate = audio->sample_rate;
        source.channels = static_cast<std::uint16_t>(audio->channels.size());
        source.length = static_cast<std::int64_t>(audio->frames());
        Note note;
        note.id = document.take_note_id();
        // Lies inside the take at either rate used here, 9600 or 8820 frames.
        note.span = {100, 5000};
        // 6900 cents is 440 Hz, so 5700, one octave lower, is the 220 Hz that write_take uses by
        // default.
        note.analysed.centre_cents = 5700.0f;
        source.notes = std::vector<Note>{note};
        zandrel_vocrest_model::Track track;
        track.id = document.take_track_id();
        track.clips.push_back({source.id, 0, 0, source.length});
        document.tracks.push_back(track);
        // Moves the samples out of `audio`, so the rate, channel count and length have to be read
        // before this line. The map is keyed by source id, not by position in the source list.
        session.audio[source.id] = std::make_shared<const AudioBuffer>(std::move(*audio));
        // `source` is moved from here on; the clip above needed its id and length first, and the
        // return value is read from the stored copy.
        document.sources.push_back(std::move(source));
        return document.sources.back().id;
    }

    // Set anew before each test and deleted with everything in it afterwards, so paths built from
    // it are unique to the running test.
    fs::path folder;
};

TEST_F(FileCommandsTest, NewRefusesRatesNoAudioPathCanUseAndKeepsTheSettingsLayers) {
    // A rate other than the default, so that the 48000 expected further down proves that the
    // default was applied and not the old rate kept.
    Session session = Session::make(44100);
    // The layer overrides nothing; it is there to be counted after the new documents are made.
    ASSERT_TRUE(session.push_settings_layer(*zandrel_vocrest_json::parse(R"({"render": {}})")));
    run(session, "track.new");
    const auto before = session.document;
    // 3999 and 768001 are the nearest values outside the range, and 4294967295 is the largest
    // 32-bit unsigned number. All of them fit that type, so they reach the range check and get its
    // message.
    for (const char* rate : {"0", "1", "3999", "768001", "4294967295"}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(run(session, "file.new", std::string(R"({"sample_rate": )") + rate + "}"),
                  std::string("error: invalid arguments: file.new: `sample_rate` out of range 4000 to 768000: ") + rate);
        EXPECT_EQ(session.document, before);
    }
    // A negative number fails in another way than the range check does. Only the first 42
    // characters are compared, so the rest of the wording is left open.
    EXPECT_EQ(run(session, "file.new", R"({"sample_rate": -1})").substr(0, 42),
              "error: invalid arguments: file.new: invali");

    // Both ends of the range are allowed values.
    EXPECT_EQ(run(session, "file.new", R"({"sample_rate": 4000})"), R"({"sample_rate":4000})");
    EXPECT_EQ(run(session, "file.new", R"({"sample_rate": 768000})"), R"({"sample_rate":768000})");
    EXPECT_EQ(run(session, "file.new"), R"({"sample_rate":48000})");
    EXPECT_EQ(session.document.sample_rate, 48000u);
    EXPECT_EQ(session.document.rules, 7u);
    EXPECT_TRUE(session.document.tracks.empty());
    // The earlier `track.new` had left an undo step; a new document drops it, so undo cannot lead
    // back into the document that was replaced.
    EXPECT_TRUE(session.undo_stack.empty());
    EXPECT_EQ(session.settings_layers.size(), 1u);
    EXPECT_EQ(session.installed_rules, 7u);
}

TEST_F(FileCommandsTest, OpenFindsAudioMovedWithTheProjectAndDecodesItAtTheProjectRate) {
    Session session = Session::make(48000);
    write_take(folder / "takes" / "lead.wav");
    add_source(session, folder / "takes" / "lead.wav");
    // At another rate than the project, so that opening has to resample it.
    write_take(folder / "takes" / "low.wav", 330.0, 44100);
    add_source(session, folder / "takes" / "low.wav");
    fs::create_directories(folder / "a");
    // The byte count varies with the archive, so only the first nine characters, the opening of a
    // successful result, are compared.
    ASSERT_EQ(run(session, "file.save", path_args(folder / "a" / "song.zandrel-vocrest")).substr(0, 9), R"({"bytes":)");

    // The project and its audio move together; the stored absolute paths are gone.
    fs::create_directories(folder / "b" / "audio");
    fs::rename(folder / "a" / "song.zandrel-vocrest", folder / "b" / "song.zandrel-vocrest");
    // The two files go to different places the search tries: the audio folder inside the project
    // folder, and on the next line the project folder itself.
    fs::rename(folder / "takes" / "lead.wav", folder / "b" / "audio" / "lead.wav");
    fs::rename(folder / "takes" / "low.wav", folder / "b" / "low.wav");

    // A second session, so nothing found below can come from audio that the first one still holds
    // in memory.
    Session opened = Session::make(48000);
    ASSERT_TRUE(opened.push_settings_layer(*zandrel_vocrest_json::parse(R"({"render": {}})")));
    const fs::path project = folder / "b" / "song.zandrel-vocrest";
    EXPECT_EQ(run(opened, "file.open", path_args(project)),
              R"({"missing":[],"path":")" + project.string() + R"(","sources":2})");
    EXPECT_EQ(opened.project_path, project.string());
    EXPECT_EQ(opened.settings_layers.size(), 1u);
    ASSERT_NE(opened.audio_of(1), nullptr);
    // This take already has the project's rate, so its samples must come back exactly.
    EXPECT_EQ(*opened.audio_of(1), *session.audio_of(1));
    ASSERT_NE(opened.audio_of(2), nullptr);
    EXPECT_EQ(opened.audio_of(2)->sample_rate, 48000u);
    // 8820 * 48000 / 44100 = 9600: the frame count changes with the rate while the take stays a
    // fifth of a second long.
    EXPECT_EQ(opened.audio_of(2)->frames(), 9600u);   // 8820 samples at 44100 Hz
    EXPECT_FALSE(opened.modified);
    EXPECT_EQ(run(opened, "edit.undo"), "error: nothing to undo");
}

// A relative stored path is the project folder's before the working folder's.
TEST_F(FileCommandsTest, OpenHoldsStoredValuesToTheirRangesAndNamesThemInAWarning) {
    Session session = Session::make(48000);
    write_take(folder / "lead.wav");
    add_source(session, folder / "lead.wav");
    // Written straight into the document, past the edit commands. The value is just below the
    // largest finite float, so it can still be stored as a number. Saving writes it as it is; the
    // limit is applied on opening.
    session.document.sources[0].notes.mut(0).edits.gain_db = 3.4e38f;
    session.document.sources[0].sound.above_db = 1000.0f;
    const fs::path project = folder / "song.zandrel-vocrest";
    ASSERT_EQ(run(session, "file.save", path_args(project)).substr(0, 9), R"({"bytes":)");

    Session opened = Session::make(48000);
    const std::string first = "`sources[0].notes[0].edits.gain_db` held to 24: 3.4e38";
    const std::string second = "`sources[0].sound.above_db` held to 24: 1000";
    // The same two messages appear twice in the result: joined with "; " in `warning` and as
    // separate items in `warnings`.
    EXPECT_EQ(run(opened, "file.open", path_args(project)),
              zandrel_vocrest_json::write(Value::object(
                  {{"missing", Value(zandrel_vocrest_json::Array{})},
                   {"path", project.string()},
                   {"sources", 1},
                   {"warning", "values outside their ranges were held to them: " + first + "; " + second},
                   {"warnings", Value(zandrel_vocrest_json::Array{Value(first), Value(second)})}})));
    EXPECT_EQ(opened.document.sources[0].notes[0].edits.gain_db, 24.0f);
    EXPECT_EQ(opened.document.sources[0].sound.above_db, 24.0f);
    // Opened again once saved, nothing is outside.
    ASSERT_EQ(run(opened, "file.save").substr(0, 9), R"({"bytes":)");
    // With nothing to hold to a range, both warning keys are absent rather than empty.
    EXPECT_EQ(run(opened, "file.open", path_args(project)),
              R"({"missing":[],"path":")" + project.string() + R"(","sources":1})");
}

TEST(AudioSearchTest, ARelativePathResolvesAgainstTheProjectFolderFirst) {
    // The stored path is tried in full first, under the project folder and then as given; after
    // that only its file name counts, so "sub" is gone from the last two entries. The list is
    // plain path work, so "/p" need not exist.
    EXPECT_EQ(cmd_file::files::candidates("sub/take.wav", "/p"),
              (std::vector<fs::path>{"/p/sub/take.wav", "sub/take.wav", "/p/audio/take.wav", "/p/take.wav"}));
    // An absolute path leads the list unchanged; the project folder is not put before it.
    EXPECT_EQ(cmd_file::files::candidates("/abs/take.wav", "/p").front(), fs::path("/abs/take.wav"));
}

TEST_F(FileCommandsTest, OpenTakesOnlyFilesWithTheStoredContentAndMarksTheRestMissing) {
    Session session = Session::make(48000);
    const fs::path project = folder / "song.zandrel-vocrest";
    write_take(folder / "elsewhere" / "one.wav");
    write_take(folder / "elsewhere" / "two.wav", 440.0);
    add_source(session, folder / "elsewhere" / "one.wav");
    add_source(session, folder / "elsewhere" / "two.wav");
    // A second file with the first take's bytes, beside the project. It keeps source 1 findable
    // after its stored path is overwritten below.
    fs::copy_file(folder / "elsewhere" / "one.wav", folder / "one.wav");
    run(session, "file.save", path_args(project));
    // Same names, other content: the first is found beside the project, the second nowhere.
    write_take(folder / "elsewhere" / "one.wav", 660.0);
    // A file with the right name now sits at the stored path of each source, so a search by name
    // alone would accept wrong audio for both.
    write_take(folder / "elsewhere" / "two.wav", 660.0);

    EXPECT_EQ(run(session, "file.open", path_args(project)),
              R"({"missing":[2],"path":")" + project.string() + R"(","sources":2})");
    EXPECT_NE(session.audio_of(1), nullptr);
    // This same session held the audio of source 2 before the open, so opening must also drop
    // loaded samples that it cannot find again.
    EXPECT_EQ(session.audio_of(2), nullptr);
    EXPECT_FALSE(session.document.sources[0].audio_missing);
    EXPECT_TRUE(session.document.sources[1].audio_missing);
    // A source without audio keeps its notes and its stored path; otherwise the save below would
    // lose them.
    EXPECT_EQ(session.document.sources[1].notes.size(), 1u);
    EXPECT_EQ(session.document.sources[1].path, (folder / "elsewhere" / "two.wav").string());

    // The mark is not saved: once the audio is back it is found again.
    run(session, "file.save");
    // The 440 Hz take again, byte for byte the one that was hashed, but in the audio folder
    // instead of at its stored path.
    write_take(folder / "audio" / "two.wav", 440.0);
    EXPECT_EQ(run(session, "file.revert"), R"({"missing":[],"path":")" + project.string() + R"(","sources":2})");
    EXPECT_FALSE(session.document.sources[1].audio_missing);
}

TEST_F(FileCommandsTest, FailedOpensLeaveTheSessionAsItWas) {
    const fs::path not_a_project = folder / "text.zandrel-vocrest";
    std::ofstream(not_a_project) << "not a project";

    // Made by hand: the project writer refuses a rate of 0.
    zandrel_vocrest_model::Document rate_zero = zandrel_vocrest_model::Document::make(48000);
    // Set after `make`, so that the document is valid in everything except its rate and the error
    // can only come from that.
    rate_zero.sample_rate = 0;
    const fs::path zero_project = folder / "zero.zandrel-vocrest";
    zandrel_vocrest_model::zip::ZipWriter zero_archive;
    // write_document accepts the rate of 0, so the archive is put together here from its one
    // entry, "project.json".
    ASSERT_TRUE(zero_archive.add("project.json", *zandrel_vocrest_model::write_document(rate_zero)));
    ASSERT_TRUE(zandrel_vocrest_model::atomic_write::write_file(zero_project, *zero_archive.finish()));

    // A file whose bytes match the stored hash but that decodes as no audio at all.
    const fs::path broken = folder / "broken.wav";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // they are hashed below.
    std::ofstream(broken) << "RIFF but not really";
    zandrel_vocrest_model::Document with_broken = zandrel_vocrest_model::Document::make(48000);
    zandrel_vocrest_model::Source source;
    source.id = with_broken.take_source_id();
    source.path = broken.string();
    // The hash has to match: with a wrong one the file would be passed over and the source merely
    // marked missing, and the decoder would not be reached.
    source.sha256 = sha_of(broken);
    with_broken.sources.push_back(source);
    const fs::path broken_project = folder / "broken.zandrel-vocrest";
    ASSERT_TRUE(zandrel_vocrest_model::atomic_write::write_file(broken_project,
                                                                *zandrel_vocrest_model::save_project(with_broken)));

    // Rows hold only the start of the message where the rest comes from the archive reader or the
    // audio decoder.
    struct Case {
        const char* name;
        fs::path path;
        std::string error_start;
    } cases[] = {
        {"missing file", folder / "none.zandrel-vocrest",
         "error: " + (folder / "none.zandrel-vocrest").string() + ": No such file or directory"},
        {"a folder", folder, "error: " + folder.string() + ": not a regular file"},
        {"an endless device", "/dev/zero", "error: /dev/zero: not a regular file"},
        {"not a container", not_a_project, "error: " + not_a_project.string() + ": zip: "},
        {"rate 0", zero_project, "error: " + zero_project.string() + ": malformed: bad sample rate 0"},
        {"undecodable audio", broken_project, "error: " + broken.string() + ": "},
    };
    // The rate, the track, its undo step and the project path all differ from what an open would
    // leave, so a partly applied open shows up in one of the checks below.
    Session session = Session::make(44100);
    run(session, "track.new");
    session.project_path = "before.zandrel-vocrest";
    const auto document = session.document;
    // Reading the device to its end would not finish, so that row also needs the file type to be
    // checked before any reading. One session serves all rows, so damage by one would show in the
    // next as well.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string result = run(session, "file.open", path_args(row.path));
        EXPECT_EQ(result.substr(0, row.error_start.size()), row.error_start) << result;
        EXPECT_EQ(session.document, document);
        EXPECT_EQ(session.undo_names(), std::vector<std::string>{"track.new"});
        EXPECT_EQ(session.project_path, "before.zandrel-vocrest");
    }
}

TEST_F(FileCommandsTest, SaveAndRevertFollowTheProjectPath) {
    Session session = Session::make(48000);
    EXPECT_EQ(run(session, "file.save"), "error: no project path; give `path`");
    EXPECT_EQ(run(session, "file.revert"), "error: the document was never saved");
    // A plain save does not create the project's folder; that happens only when audio is gathered.
    EXPECT_EQ(run(session, "file.save", path_args(folder / "missing" / "p.zandrel-vocrest")),
              "error: " + (folder / "missing" / "p.zandrel-vocrest").string() + ": No such file or directory");
    // The path is set after the archive has been written, so a failed save leaves the session as
    // unsaved as it was.
    EXPECT_EQ(session.project_path, std::nullopt);

    run(session, "track.new");
    EXPECT_TRUE(session.modified);
    const fs::path first = folder / "first.zandrel-vocrest";
    const std::string saved = run(session, "file.save", path_args(first));
    EXPECT_EQ(saved, R"({"bytes":)" + std::to_string(fs::file_size(first)) + R"(,"path":")" + first.string() + R"("})");
    EXPECT_FALSE(session.modified);
    EXPECT_EQ(fs::directory_iterator(folder)->path(), first);   // no temporary file left beside it

    // Two tracks are in the file after the next save; the third is added after it, and the revert
    // drops it, which leaves 2.
    run(session, "track.new");
    run(session, "file.save");   // back to the same file
    run(session, "track.new");
    EXPECT_EQ(run(session, "file.revert"), R"({"missing":[],"path":")" + first.string() + R"(","sources":0})");
    EXPECT_EQ(session.document.tracks.size(), 2u);
    EXPECT_TRUE(session.undo_stack.empty());

    // Starts from the 2 tracks left by the revert. The third is saved into the second file and the
    // fourth is lost, so a count of 3 shows that the revert read the second file; the first one
    // holds 2.
    const fs::path second = folder / "second.zandrel-vocrest";
    run(session, "track.new");
    run(session, "file.save", path_args(second));
    run(session, "track.new");
    run(session, "file.revert");
    EXPECT_EQ(session.project_path, second.string());
    EXPECT_EQ(session.document.tracks.size(), 3u);
}

TEST_F(FileCommandsTest, SaveWithCopyAudioGathersOnlyFilesThatHoldEachSourcesContent) {
    // A project opened from `a` whose first source is stored relative to it.
    Session session = Session::make(48000);
    write_take(folder / "a" / "audio" / "take.wav", 220.0);
    write_take(folder / "b" / "take.wav", 440.0);   // another file of the same name
    write_take(folder / "c" / "gone.wav", 550.0);
    // Stored relative to the project folder `a`, so it resolves once the project is saved and
    // opened there.
    add_source(session, folder / "a" / "audio" / "take.wav", "audio/take.wav");
    add_source(session, folder / "b" / "take.wav");
    add_source(session, folder / "c" / "gone.wav");
    run(session, "file.save", path_args(folder / "a" / "song.zandrel-vocrest"));
    // Removed before the reopening, so that source 3 has no findable audio by the time the audio
    // is gathered.
    fs::remove(folder / "c" / "gone.wav");
    run(session, "file.open", path_args(folder / "a" / "song.zandrel-vocrest"));

    // Folder `d` does not exist yet. Gathering creates it along with its audio folder, and the
    // check that the target can be written comes after that, so this save succeeds where a plain
    // one would fail.
    const fs::path moved = folder / "d" / "song.zandrel-vocrest";
    ASSERT_EQ(run(session, "file.save", Value::object({{"path", moved.string()}, {"copy_audio", true}})).substr(0, 9),
              R"({"bytes":)");
    const auto& sources = session.document.sources;
    // Source 1 settles "take.wav" in the empty folder. Source 2 has the same file name but another
    // hash, finds the name settled for other content and moves on to "take-2.wav".
    EXPECT_EQ(sources[0].path, "audio/take.wav");
    EXPECT_EQ(sources[1].path, "audio/take-2.wav");
    EXPECT_EQ(sources[2].path, (folder / "c" / "gone.wav").string());   // nothing written for it
    EXPECT_EQ(sha_of(folder / "d" / "audio" / "take.wav"), sources[0].sha256);
    EXPECT_EQ(sha_of(folder / "d" / "audio" / "take-2.wav"), sources[1].sha256);

    // Saving again in place copies nothing and keeps the paths.
    const auto written = fs::last_write_time(folder / "d" / "audio" / "take.wav");
    run(session, "file.save", R"({"copy_audio": true})");
    EXPECT_EQ(fs::last_write_time(folder / "d" / "audio" / "take.wav"), written);
    EXPECT_EQ(sources[0].path, "audio/take.wav");
    // The name to gather under is now taken from the stored path, "take-2.wav", which already
    // holds this source's content, so no further number is added.
    EXPECT_EQ(sources[1].path, "audio/take-2.wav");

    // With both original folders gone, sources 1 and 2 can be found only through their gathered
    // copies. Source 3 stays missing, as its file was not there to gather.
    fs::remove_all(folder / "a");
    fs::remove_all(folder / "b");
    EXPECT_EQ(run(session, "file.open", path_args(moved)),
              R"({"missing":[3],"path":")" + moved.string() + R"(","sources":3})");
}

// Gathering into a folder that another project gathered into: nothing there is replaced or
// written through. A name held by other content, a link or a folder makes the copy take the
// next numbered name; a file holding the same content is taken as it is.
TEST_F(FileCommandsTest, GatheredAudioNeverReplacesOrWritesThroughWhatTheAudioFolderHolds) {
    const fs::path album = folder / "album";
    const auto save_into = [&](Session& session, const std::string& name) {
        return run(session, "file.save", Value::object({{"path", (album / name).string()}, {"copy_audio", true}}));
    };
    Session a = Session::make(48000);
    write_take(folder / "a" / "take1.wav", 220.0);
    add_source(a, folder / "a" / "take1.wav");
    ASSERT_EQ(save_into(a, "A.zandrel-vocrest").substr(0, 9), R"({"bytes":)");
    ASSERT_EQ(a.document.sources[0].path, "audio/take1.wav");
    // Taken before any other project gathers into the folder, for comparison after B has done so.
    const std::string a_take = sha_of(album / "audio" / "take1.wav");

    write_take(folder / "victim.wav", 660.0);
    const std::string victim = sha_of(folder / "victim.wav");
    // The next three numbered names are occupied in different ways: by a link to a real file, by a
    // link to nothing and by a folder.
    fs::create_symlink(folder / "victim.wav", album / "audio" / "take1-2.wav");
    fs::create_symlink(folder / "nowhere.wav", album / "audio" / "take1-3.wav");
    fs::create_directory(album / "audio" / "take1-4.wav");

    Session b = Session::make(48000);
    write_take(folder / "b" / "take1.wav", 440.0);
    add_source(b, folder / "b" / "take1.wav");
    // B wants "take1.wav", which holds A's content. Numbers 2 and 3 are links, which count as
    // taken even when their target is missing, and number 4 is a folder, so the first free name is
    // "take1-5.wav".
    ASSERT_EQ(save_into(b, "B.zandrel-vocrest").substr(0, 9), R"({"bytes":)");
    EXPECT_EQ(b.document.sources[0].path, "audio/take1-5.wav");
    EXPECT_EQ(sha_of(album / "audio" / "take1-5.wav"), b.document.sources[0].sha256);
    EXPECT_EQ(sha_of(album / "audio" / "take1.wav"), a_take);
    // A copy that followed the link at "take1-2.wav" would have put B's take in here.
    EXPECT_EQ(sha_of(folder / "victim.wav"), victim);
    EXPECT_TRUE(fs::is_symlink(album / "audio" / "take1-2.wav"));
    // Writing through the dangling link would have created this file. symlink_status looks at the
    // name itself, so a link left here would be noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "nowhere.wav")));
    EXPECT_TRUE(fs::is_directory(album / "audio" / "take1-4.wav"));

    // The same content as A's take, from elsewhere: A's copy serves, nothing more is written.
    Session c = Session::make(48000);
    fs::create_directories(folder / "c");
    // Same name and same bytes as A's take but a separate file, so it can be matched with A's copy
    // by content alone.
    fs::copy_file(folder / "a" / "take1.wav", folder / "c" / "take1.wav");
    add_source(c, folder / "c" / "take1.wav");
    const auto written = fs::last_write_time(album / "audio" / "take1.wav");
    ASSERT_EQ(save_into(c, "C.zandrel-vocrest").substr(0, 9), R"({"bytes":)");
    EXPECT_EQ(c.document.sources[0].path, "audio/take1.wav");
    EXPECT_EQ(fs::last_write_time(album / "audio" / "take1.wav"), written);
    // The next free number after B's copy; a needless second copy could have ended up here.
    EXPECT_FALSE(fs::exists(album / "audio" / "take1-6.wav"));

    // Each project still finds its own take.
    for (const char* name : {"A.zandrel-vocrest", "B.zandrel-vocrest", "C.zandrel-vocrest"}) {
        // A new session per project, so the audio has to be found on disk through the relative
        // stored path.
        Session reopened = Session::make(48000);
        EXPECT_EQ(run(reopened, "file.open", path_args(album / name)),
                  R"({"missing":[],"path":")" + (album / name).string() + R"(","sources":1})")
            << name;
    }
}

// A source analysed into frames of a steady 440 Hz, and notes with stored pitch curves.
zandrel_vocrest_model::Analysis steady_analysis(std::size_t frames) {
    // All per-frame arrays get the same length, so a frame index that is valid in one is valid in
    // the others.
    zandrel_vocrest_model::Analysis analysis;
    auto& f = analysis.frames;
    f.hop = 256;
    f.sample_rate = 48000;
    f.f0_hz.assign(frames, 440.0f);
    f.confidence.assign(frames, 1.0f);
    f.rms.assign(frames, 0.1f);
    f.flatness.assign(frames, 0.1f);
    f.high_band_share.assign(frames, 0.1f);
    f.flux.assign(frames, 0.0f);
    return analysis;
}

Note stored_note(std::uint64_t id, std::vector<float> curve) {
    // At a hop of 256 samples a note starts at frame id * 10 and is 5 frames long. Note 2 covers
    // samples 5120 to 6400, which is frames 20 to 24, so five curve values fill it and five free
    // frames follow before the next note.
    Note note;
    note.id = id;
    note.span = {static_cast<std::int64_t>(id) * 2560, static_cast<std::int64_t>(id) * 2560 + 1280};
    note.analysed.frame_start = static_cast<std::uint32_t>(id * 10);
    note.analysed.centre_cents = 6900.0f;
    // The length of `curve` has to be read before the next line moves it away; in the other order
    // the drift would be empty.
    note.analysed.drift = std::vector<float>(curve.size(), 0.0f);
    note.analysed.curve = std::move(curve);
    // A starting value other than zero, so that the single step to 4 made by the upgrade can be
    // told from a reset.
    note.revision = 3;
    return note;
}

TEST_F(FileCommandsTest, UpgradeRulesRebuildsPitchesListsNotesMovingMoreThanOneCentAndUndoes) {
    Session fresh = Session::make(48000);
    EXPECT_EQ(run(fresh, "file.upgrade_rules"), R"({"rules":7,"upgraded":false})");
    // The command returns early for a document already at rule set 7, yet it still leaves an undo
    // step.
    EXPECT_EQ(fresh.undo_names(), std::vector<std::string>{"file.upgrade_rules"});

    zandrel_vocrest_model::Document old = zandrel_vocrest_model::Document::make(48000);
    old.rules = 6;
    // Not the value the upgrade sets, so that the change can be seen.
    old.prefs.pitch_naming = zandrel_vocrest_model::PitchNaming::floor;
    zandrel_vocrest_model::Source analysed;
    analysed.id = old.take_source_id();
    // 80 frames reach well past frame 34, the last one of note 3.
    analysed.analysis = zandrel_vocrest_model::share(steady_analysis(80));
    // The rebuilt curve is a steady 6900: the last frame of each note moves by 1 cent, 1.5
    // cents and 0 cents (with a pitch offset that both sides keep).
    Note exact = stored_note(1, {0, 0, 0, 0, 1.0f});
    Note over = stored_note(2, {0, 0, 0, 0, 1.5f});
    Note edited = stored_note(3, {0, 0, 0, 0, 0});
    // The offset is added to the pitch before and after the rebuild, so it cancels out in the
    // difference and the note counts as unmoved.
    edited.edits.pitch_offset_cents = 30.0f;
    analysed.notes = std::vector<Note>{exact, over, edited};
    zandrel_vocrest_model::Source plain;
    plain.id = old.take_source_id();
    // Without an analysis there are no frames to rebuild from. A rebuild would move this curve by
    // up to 5 cents and list note 4, so its absence from the result shows that the source was
    // skipped.
    plain.notes = std::vector<Note>{stored_note(4, {0, 5.0f})};
    old.sources = {analysed, plain};
    Session session = Session::around(old);
    ASSERT_EQ(session.installed_rules, 6u);

    EXPECT_EQ(run(session, "file.upgrade_rules"), R"({"changed_notes":[2],"from":6,"rules":7,"upgraded":true})");
    const auto& document = session.document;
    EXPECT_EQ(document.rules, 7u);
    EXPECT_EQ(document.prefs.pitch_naming, zandrel_vocrest_model::PitchNaming::offset);
    EXPECT_EQ(session.installed_rules, 7u);
    for (const Note& note : document.sources[0].notes) {
        SCOPED_TRACE(note.id);
        EXPECT_EQ(note.revision, 4u);
        // The ids run 1, 2, 3 in list order, so id - 1 is the index of the same note in the old
        // document.
        EXPECT_EQ(note.span, old.sources[0].notes[note.id - 1].span);
        EXPECT_EQ(note.edits, old.sources[0].notes[note.id - 1].edits);
    }
    // Equality takes in the revision as well, which is not raised for a source that was skipped.
    EXPECT_EQ(document.sources[1].notes, old.sources[1].notes);

    // Changes nothing but adds an undo step, which is why two undos are needed to get back to the
    // old document.
    EXPECT_EQ(run(session, "file.upgrade_rules"), R"({"rules":7,"upgraded":false})");
    run(session, "edit.undo");
    run(session, "edit.undo");
    EXPECT_EQ(session.document, old);
    // Undo has to bring back the installed settings along with the document; otherwise rule set 6
    // would run with the settings of 7.
    EXPECT_EQ(session.installed_rules, 6u);
}

TEST_F(FileCommandsTest, ReplaceAudioKeepsTheFirstOriginalAndKeepsEachFilesFormat) {
    struct Take {
        const char* name;
        SampleFormat format;
        SampleFormat written;   // what a WAV reader sees afterwards
    } takes[] = {
        {"deep.wav", SampleFormat::int24, SampleFormat::int24},
        {"plain.wav", SampleFormat::int16, SampleFormat::int16},
        {"float.wav", SampleFormat::float32, SampleFormat::float32},
        {"take.aiff", SampleFormat::int16, SampleFormat::int24},
        {"take", SampleFormat::int16, SampleFormat::int16},
    };
    Session session = Session::make(48000);
    for (const auto& take : takes) {
        const fs::path file = folder / take.name;
        // write_take chooses the format by extension, and this take ends up without one, so it is
        // written as WAV and then renamed.
        if (std::string_view(take.name) == "take") {
            write_take(folder / "take.wav");
            fs::rename(folder / "take.wav", file);
        } else {
            write_take(file, 220.0, 48000, take.format);
        }
        add_source(session, file);
        auto& source = session.document.sources.back();
        // 37 hops of 256 samples are 9472, the whole hops that fit in the take's 9600 frames.
        source.analysis = zandrel_vocrest_model::share(steady_analysis(37));
        // Without an edit the rendered audio might equal the source, and the check that the file's
        // hash has changed would prove nothing.
        source.notes.mut(0).edits.pitch_offset_cents = 200.0f;   // heard a tone higher
    }
    write_take(folder / "unanalysed.wav");
    // Has no analysis, so the command must leave it out of the result and leave its file alone.
    add_source(session, folder / "unanalysed.wav");
    const fs::path project = folder / "song.zandrel-vocrest";
    // The project has to be saved first: it records the hashes of the untouched files, which the
    // open at the end compares with.
    run(session, "file.save", path_args(project));

    const auto replaced = [&] {
        std::string text = R"({"replaced":[)";
        for (const auto& take : takes) {
            const fs::path file = folder / take.name;
            const std::string original = std::string_view(take.name) == "take" ? "take.orig.wav"
                                         : std::string_view(take.name) == "take.aiff"
                                             ? "take.orig.aiff"
                                             : fs::path(take.name).stem().string() + ".orig.wav";
            text += R"({"original":")" + (folder / original).string() + R"(","path":")" + file.string() + R"("},)";
        }
        // Turns the comma after the last entry into the closing bracket of the list.
        text.back() = ']';
        return text + "}";
    }();
    std::vector<std::string> first_render;
    // In the second round the ".orig" files already exist. Copying the current files over them
    // would replace the true originals with the output of the first round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(run(session, "file.replace_audio"), replaced);
        for (std::size_t i = 0; i < std::size(takes); ++i) {
            SCOPED_TRACE(takes[i].name);
            const auto& source = session.document.sources[i];
            const fs::path file = folder / takes[i].name;
            std::string original = file.string();
            // ".orig" goes before the extension, so "deep.wav" gives "deep.orig.wav"; a name
            // without one gets ".orig.wav" at its end, so "take" gives "take.orig.wav".
            original.insert(file.has_extension() ? original.size() - file.extension().string().size() : original.size(),
                            file.has_extension() ? ".orig" : ".orig.wav");
            EXPECT_EQ(sha_of(original), source.sha256);   // the first original, byte for byte
            EXPECT_NE(sha_of(file), source.sha256);
            // The second run renders the session's audio again, not the first run's output.
            if (round == 0) first_render.push_back(sha_of(file));
            else EXPECT_EQ(sha_of(file), first_render[i]);
            if (std::string_view(takes[i].name) == "take.aiff") {
                std::ifstream in(file, std::ios::binary);
                char head[12] = {};
                in.read(head, 12);
                // An AIFF file begins with the chunk id "FORM", so this shows that the container
                // was kept and no WAV data was written under the .aiff name.
                EXPECT_EQ(std::string(head, 4), "FORM");
            } else {
                EXPECT_EQ(*zandrel_vocrest_model::wav_reader::sample_format_of(file), takes[i].written);
            }
        }
    }
    EXPECT_FALSE(fs::exists(folder / "unanalysed.orig.wav"));
    // The command changes files on disk and not the document, so there is nothing for an undo to
    // take back.
    EXPECT_TRUE(session.undo_stack.empty());

    // Opening again finds none of the rewritten files, since their content changed.
    EXPECT_EQ(run(session, "file.open", path_args(project)),
              R"({"missing":[1,2,3,4,5],"path":")" + project.string() + R"(","sources":6})");
}

// A source file of a format the writer cannot write is not written over with WAV data; the
// refusal comes before any file changed.
TEST_F(FileCommandsTest, ReplaceAudioRefusesFilesOfAFormatItCannotWrite) {
    Session session = Session::make(48000);
    write_take(folder / "first.wav");
    write_take(folder / "voice.wav", 330.0);
    // The content is still WAV, which loads whatever the name says, so the refusal below rests on
    // the extension.
    fs::rename(folder / "voice.wav", folder / "voice.flac");
    add_source(session, folder / "first.wav");
    add_source(session, folder / "voice.flac");
    for (auto& source : session.document.sources) source.analysis = zandrel_vocrest_model::share(steady_analysis(37));
    const std::string first_sha = sha_of(folder / "first.wav");
    const std::string voice_sha = sha_of(folder / "voice.flac");

    // The first source could be written and comes first in the list. That its file stays untouched
    // shows that all targets are checked before anything is written.
    EXPECT_EQ(run(session, "file.replace_audio"),
              "error: invalid arguments: cannot write .flac files; audio is written as .wav, .aif, .aiff or .aifc");
    EXPECT_EQ(sha_of(folder / "first.wav"), first_sha);
    EXPECT_EQ(sha_of(folder / "voice.flac"), voice_sha);
    EXPECT_FALSE(fs::exists(folder / "first.orig.wav"));
    EXPECT_FALSE(fs::exists(folder / "voice.orig.flac"));
}

TEST_F(FileCommandsTest, ReplaceAudioWritesNothingWhenAFileIsNotTheOneTheSourceCameFrom) {
    Session session = Session::make(48000);
    write_take(folder / "first.wav");
    write_take(folder / "second.wav", 330.0);
    add_source(session, folder / "first.wav");
    add_source(session, folder / "second.wav");
    for (auto& source : session.document.sources) source.analysis = zandrel_vocrest_model::share(steady_analysis(37));
    // The source still carries the hash of the 330 Hz take, so the file at its path no longer
    // counts as its recording.
    write_take(folder / "second.wav", 660.0);   // replaced behind the session's back
    const std::string first_sha = sha_of(folder / "first.wav");
    const std::string second_sha = sha_of(folder / "second.wav");

    // Source 1 would pass on its own; the mismatch of source 2 has to stop the command before the
    // first backup or render is written.
    EXPECT_EQ(run(session, "file.replace_audio"),
              "error: no audio file holds the content of source 2: " + (folder / "second.wav").string());
    EXPECT_EQ(sha_of(folder / "first.wav"), first_sha);
    EXPECT_EQ(sha_of(folder / "second.wav"), second_sha);
    EXPECT_FALSE(fs::exists(folder / "first.orig.wav"));
    EXPECT_FALSE(fs::exists(folder / "second.orig.wav"));
}

}  // namespace

namespace {

// A session that holds a project (an editor, an MCP server) never saves over what another
// program saved there since it read the file: that edit would be lost.
TEST_F(FileCommandsTest, ASaveOverAProjectChangedSinceItWasReadIsRefused) {
    const fs::path project = folder / "p.zandrel-vocrest";
    Session holder = Session::make(48000);
    // A save also records the file's stamp in the session, so `holder` can notice a later change
    // without ever having opened the project.
    ASSERT_EQ(run(holder, "file.save", path_args(project)).substr(0, 9), R"({"bytes":)");
    Session other = Session::make(48000);
    run(other, "file.open", path_args(project));
    run(other, "track.new", R"({"name": "theirs"})");
    // This session read the file in its latest state, so its own save is allowed, and it makes the
    // stamp held by `holder` out of date.
    ASSERT_EQ(run(other, "file.save").substr(0, 9), R"({"bytes":)");

    run(holder, "track.new", R"({"name": "mine"})");
    EXPECT_EQ(run(holder, "file.save"), "error: " + project.string() + " changed since it was opened");
    Session reread = Session::make(48000);
    run(reread, "file.open", path_args(project));
    ASSERT_EQ(reread.document.tracks.size(), 1u);
    EXPECT_EQ(reread.document.tracks[0].name, "theirs");
    // Saved elsewhere, the edit is kept; a project made where nothing was is refused the same
    // way once another program has put a file there.
    EXPECT_EQ(run(holder, "file.save", path_args(folder / "mine.zandrel-vocrest")).substr(0, 9), R"({"bytes":)");
    Session fresh = Session::make(48000);
    fresh.project_path = (folder / "new.zandrel-vocrest").string();
    // A stamp is taken of a path where nothing exists yet. It differs from the stamp once a file
    // is there, so a file that appears later counts as a change.
    fresh.project_stamp = zandrel_vocrest_math::file_lock::stamp_of(*fresh.project_path);
    run(other, "file.save", path_args(folder / "new.zandrel-vocrest"));
    EXPECT_EQ(run(fresh, "file.save"), "error: " + *fresh.project_path + " changed since it was opened");
}

// The file a session opened is the file it checks, whatever the spelling of the path it saves
// to: saved over by another program meanwhile, every spelling is refused; untouched, each saves.
TEST_F(FileCommandsTest, ASaveUnderAnotherSpellingOfTheOpenedPathChecksTheSameFile) {
    const fs::path project = folder / "d" / "p.zandrel-vocrest";
    fs::create_directories(folder / "d" / "sub");
    // Leads to the same folder under another name, so the spelling through it differs by more than
    // dots and slashes.
    fs::create_directory_symlink(folder / "d", folder / "linked");
    Session first = Session::make(48000);
    ASSERT_EQ(run(first, "file.save", path_args(project)).substr(0, 9), R"({"bytes":)");
    const std::string base = folder.string();
    // Joined as plain strings, so that the extra dots and slashes reach the command as they are.
    for (const std::string& spelling : {base + "/d/./p.zandrel-vocrest", base + "/d//p.zandrel-vocrest",
                                        base + "/d/sub/../p.zandrel-vocrest", base + "/linked/p.zandrel-vocrest"}) {
        // Tracks pile up in the one project file over the rounds: each changed round adds "theirs"
        // and each untouched one adds "mine". That is why the check at the end looks at the last
        // track and not at the count.
        for (const bool changed : {true, false}) {
            Session holder = Session::make(48000);
            ASSERT_EQ(run(holder, "file.open", path_args(project)).substr(0, 11), R"({"missing":)");
            if (changed) {
                Session other = Session::make(48000);
                run(other, "file.open", path_args(project));
                run(other, "track.new", R"({"name": "theirs"})");
                ASSERT_EQ(run(other, "file.save").substr(0, 9), R"({"bytes":)");
            }
            run(holder, "track.new", R"({"name": "mine"})");
            const std::string saved = run(holder, "file.save", path_args(spelling));
            if (changed)
                EXPECT_EQ(saved, "error: " + spelling + " changed since it was opened") << spelling;
            else
                EXPECT_EQ(saved.substr(0, 9), R"({"bytes":)") << spelling;
            // Read through the original path, which proves that a save under another spelling
            // reached the same file and made no second one.
            Session reread = Session::make(48000);
            run(reread, "file.open", path_args(project));
            ASSERT_FALSE(reread.document.tracks.empty()) << spelling;
            EXPECT_EQ(reread.document.tracks.back().name, changed ? "theirs" : "mine") << spelling;
        }
    }
}

// A project is saved over a project only: never over a recording or any other file.
TEST_F(FileCommandsTest, ASaveOverARecordingOrAFileThatIsNoProjectIsRefused) {
    Session session = Session::make(48000);
    write_take(folder / "take.wav", 220.0);
    add_source(session, folder / "take.wav");
    // No extension, so the name passes the extension check and the refusal has to come from the
    // content.
    std::ofstream(folder / "notes") << "my notes";
    const std::string recording = sha_of(folder / "take.wav");
    // The recording is named as such before its extension is.
    EXPECT_EQ(run(session, "file.save", path_args(folder / "take.wav")),
              "error: " + (folder / "take.wav").string() + ": is the source recording of the project; write elsewhere");
    // Nothing exists at this path; the extension alone is enough to refuse it.
    EXPECT_EQ(run(session, "file.save", path_args(folder / "other.wav")),
              "error: invalid arguments: cannot write a project as .wav, an audio extension; a project is written as "
              ".zandrel-vocrest");
    // A second name for the recording's own file, without an audio extension. Neither the path nor
    // the extension gives it away, so it has to be recognised as the same file on disk.
    fs::create_hard_link(folder / "take.wav", folder / "take");
    EXPECT_EQ(run(session, "file.save", path_args(folder / "take")),
              "error: " + (folder / "take").string() + ": is the source recording of the project; write elsewhere");
    EXPECT_EQ(run(session, "file.save", path_args(folder / "notes")),
              "error: " + (folder / "notes").string() + ": not a project file; it is not replaced");
    EXPECT_EQ(sha_of(folder / "take.wav"), recording);
    // The eight characters of "my notes": the refused save has neither truncated nor replaced the
    // file.
    EXPECT_EQ(fs::file_size(folder / "notes"), 8u);
}

}  // namespace
