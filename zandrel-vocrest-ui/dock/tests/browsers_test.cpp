// The Project and Files tabs: the audio listing of a folder, the project browser's selection,
// the transfer path row and the Files tab's import.
#include <gtest/gtest.h>

#include <fstream>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/info_pane.h"

namespace zandrel_vocrest_ui {
namespace {

namespace fs = std::filesystem;
using zandrel_vocrest_testing::TempFolder;

// Each file gets a single byte that no audio reader could accept, so a listing that finds it must
// be going by the name alone. The stream is a temporary, which closes the file before the next
// statement runs.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// The expected list fixes the order as well as the choice. Names sort byte by byte, so "Bass.aif"
// comes before "b.Flac"; a sort that ignored case would swap them, because '.' is below 'a'.
// Extensions do match in either case, as "take.WAV" and "b.Flac" show.
TEST(AudioListTest, ListsAudioExtensionsWithTheirSidecars) {
    TempFolder folder;
    // The rejected names cover the edges: two audio formats that are not listed, an audio
    // extension followed by another one, a bare trailing dot, no extension, and ".wav", which
    // std::filesystem reads as a stem without an extension.
    for (const char* name : {"take.WAV", "b.Flac", "Bass.aif", "take.m4a", "take.ogg", "take.wav.bak", "dot.", "plain",
                             ".wav", "c.mp3"})
        touch(folder.path / name);
    touch(folder.path / "take.WAV.zandrel-vocrest-analysis");
    fs::create_directory(folder.path / "c.mp3.zandrel-vocrest-analysis");   // a folder is no sidecar
    // The listing does not ask whether an entry is a regular file, so this folder is expected
    // among the results.
    fs::create_directory(folder.path / "sub.wav");

    const auto listed = info_pane::list_audio(folder.path.string());
    std::vector<std::string> names;
    // Folding the sidecar flag into the name as a star lets one comparison check names, order and
    // flags. Only "take.WAV" earns it, since the sidecar name of "c.mp3" belongs to a folder.
    for (const auto& [path, detected] : listed) {
        names.push_back(fs::path(path).filename().string() + (detected ? "*" : ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Bass.aif", "b.Flac", "c.mp3", "sub.wav", "take.WAV*"}));
    // An empty path, a path to a plain file and a folder that does not exist must each give an
    // empty list and must not throw.
    for (const std::string& bad : {std::string(), (folder.path / "plain").string(), (folder.path / "nowhere").string()})
        EXPECT_TRUE(info_pane::list_audio(bad).empty()) << bad;
}

// The draw callback captures `this` and runs on later frames, so a harness must stay where it was
// built. No frame is drawn by the constructor, which lets a test fill the session before the pane
// first sees it.
struct TabHarness {
    EditorHarness h;
    info_pane::InfoPane pane;
    explicit TabHarness(info_pane::InfoTab tab) {
        pane.tab = tab;
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            toolkit::Area area = root.child({{0.0f, 0.0f}, {320.0f, 780.0f}}, toolkit::Layout::top_to_bottom_left, "info");
            pane.show(area, session, {}, style::Palette{}, queue);
        });
    }
};

TEST(ProjectBrowserTest, ASourceClickSelectsItsNotesAndMissingSourcesAreMarked) {
    TabHarness t(info_pane::InfoTab::Project);
    auto& document = t.h.session().document;
    fixture::add_track(t.h.session(), "Lead", {fixture::note(3, 0, 10, 6000.0f), fixture::note(7, 20, 30, 6000.0f)});
    fixture::add_track(t.h.session(), "Empty");
    document.sources[0].name = "take";
    document.sources[1].name = "silence";
    // With this clip two tracks lead to the same notes. The row must still count 2 notes and the
    // click must send 3 and 7 once each, so notes are gathered by source and not by clip.
    document.tracks.mut(1).clips.push_back({1, 0, 0, 100});   // the second track places the first source too
    fixture::add_track(t.h.session(), "Gone");
    document.sources[2].name = "lost";
    document.sources[2].audio_missing = true;
    t.h.frame(2);
    EXPECT_NE(t.h.find("lost (0 notes, 48000 Hz) missing"), nullptr);
    EXPECT_NE(t.h.find("silence (0 notes, 48000 Hz)"), nullptr);
    ASSERT_TRUE(t.h.click("take (2 notes, 48000 Hz)"));
    t.h.frame();
    ASSERT_EQ(t.h.queued_names(), std::vector<std::string>{"selection.set"});
    EXPECT_EQ(t.h.queued()[0].args["select"].as_string(), "ids:3,7");
    // The default folder's line is wrapped to the inspector's width.
    std::string shown;
    // Collecting starts at the label that opens the sentence and joins each following label with a
    // space until the text ends in ")". It relies on the wrapped lines being neighbours in the
    // accessibility list; labels after the closing bracket are ignored.
    for (const toolkit::AccessNode& node : t.h.headless().ui().accessibility().last())
        if (node.role == toolkit::Role::label && (shown.empty() ? node.name.starts_with("Transfers go to") : !shown.ends_with(")")))
            shown += (shown.empty() ? "" : " ") + node.name;
    EXPECT_EQ(shown, "Transfers go to the default folder (~/Library/Application Support/Zandrel - Vocrest/Transfers)");
}

TEST(ProjectBrowserTest, TheTransferPathRow) {
    TabHarness t(info_pane::InfoTab::Project);
    t.h.session().document.prefs.transfer_path = "/tmp/takes";
    t.h.frame(2);
    EXPECT_EQ(t.pane.transfer_path_text, "/tmp/takes");
    EXPECT_NE(t.h.find("Transfers go to /tmp/takes"), nullptr);

    struct Case {
        const char* text;
        const char* key;
        const char* queued;   // "" for nothing
    };
    // Blanks around the typed path are cut off, and a text of blanks alone queues nothing. The
    // default key ignores whatever the field holds, here "/x", and sends empty arguments, so a
    // missing "path" is what stands for the default folder.
    for (const Case c : {Case{"  /tmp/new takes ", "Set Path for Transfers", R"({"path":"/tmp/new takes"})"},
                         Case{"   ", "Set Path for Transfers", ""},
                         Case{"/x", "Use Default Transfer Folder", "{}"}}) {
        // The three cases share one harness, so commands of the previous case have to go before
        // the next click.
        t.h.clear_queue();
        t.pane.transfer_path_text = c.text;
        t.h.frame();
        ASSERT_TRUE(t.h.click(c.key));
        t.h.frame();
        std::string got;
        // Joining all queued commands into one string makes an empty queue equal to "" and lets a
        // surplus command fail the comparison.
        for (const auto& q : t.h.queued()) got += q.name + " " + zandrel_vocrest_json::write(q.args);
        EXPECT_EQ(got, *c.queued ? std::string("options.set_transfer_path ") + c.queued : "") << c.text;
    }
    // Emptied by the key, the field shows the project's path again.
    EXPECT_EQ(t.pane.transfer_path_text, "/tmp/takes");
}

TEST(FilesTabTest, RefreshListsAndImportQueuesTheFullPath) {
    TempFolder folder;
    touch(folder.path / "take.wav");
    TabHarness t(info_pane::InfoTab::Files);
    t.h.frame();
    EXPECT_NE(t.h.find("No audio files listed"), nullptr);
    // Changing the folder alone lists nothing; the files are read when Refresh is clicked. The
    // next frame then shows the rows.
    t.pane.folder = folder.path.string();
    t.h.frame();
    ASSERT_TRUE(t.h.click("Refresh"));
    t.h.frame();
    ASSERT_EQ(t.pane.audio_files.size(), 1u);
    EXPECT_NE(t.h.find("take.wav"), nullptr);
    EXPECT_NE(t.h.find("-"), nullptr);
    ASSERT_TRUE(t.h.click("Import"));
    t.h.frame();
    ASSERT_EQ(t.h.queued_names(), std::vector<std::string>{"source.import"});
    // The expected value goes through the same writer as the queued one, so any escaping the
    // temporary path needs is equal on both sides.
    EXPECT_EQ(zandrel_vocrest_json::write(t.h.queued()[0].args),
              zandrel_vocrest_json::write(zandrel_vocrest_json::Value::object({{"path", (folder.path / "take.wav").string()}})));
}

}  // namespace
}  // namespace zandrel_vocrest_ui
