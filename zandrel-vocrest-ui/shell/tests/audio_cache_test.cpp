/*
 * Tests the audio cache helpers on real files in temporary folders, then the preferences page
 * built on them. Sources become entries with a sidecar path each, and the summary and the clear
 * commands depend on which of those sidecars exist on disk. The tests therefore write sidecars
 * step by step and look again after each step. The clear commands are only inspected here, not
 * carried out.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/audio_cache.h"
#include "zandrel_vocrest_ui/editor_harness.h"

namespace zandrel_vocrest_ui {
namespace {

namespace fs = std::filesystem;
using audio_cache::CacheEntry;

// Creates the parent folder first, since the sources' folders do not exist yet. The temporary
// stream closes at the end of its statement, so the bytes are in the file before the next summary.
void write_bytes(const fs::path& path, std::size_t count) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

// 1048575 is one byte short of a MiB, so KiB is chosen, and 1023.999 then rounds to "1024.0 KiB".
// GiB is the largest unit, hence "2048.0 GiB".
TEST(AudioCacheTest, BytesAreWrittenInTheUnitChosenBeforeRounding) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    for (const Case c : {Case{0, "0 bytes"}, Case{1023, "1023 bytes"}, Case{1024, "1.0 KiB"}, Case{1536, "1.5 KiB"},
                         Case{1048575, "1024.0 KiB"}, Case{1048576, "1.0 MiB"}, Case{1572864, "1.5 MiB"},
                         Case{1073741824, "1.0 GiB"}, Case{2199023255552, "2048.0 GiB"}})
        EXPECT_EQ(audio_cache::format_bytes(c.bytes), c.text) << c.bytes;
}

TEST(AudioCacheTest, TheSummaryCountsOnlyExistingSidecarsAndListsEachFolderOnce) {
    zandrel_vocrest_testing::TempFolder folder{"zv-cache"};
    const std::string a = (folder.path / "a" / "one.wav").string();
    const std::string a2 = (folder.path / "a" / "two.wav").string();
    const std::string b = (folder.path / "b" / "three.wav").string();
    // The paths are not in sorted order, so the index checks below show that entries keep the
    // order of the sources.
    const std::vector<std::pair<std::uint32_t, std::string>> sources{{3, b}, {5, a2}, {7, a}, {9, a2 + "-gone"}};
    const auto entries = audio_cache::entries_for(sources);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].sidecar, fs::path(b + ".zandrel-vocrest-analysis"));
    EXPECT_EQ(entries[2].source, 7u);

    EXPECT_EQ(audio_cache::summarize(entries).files, 0u);   // nothing written yet

    write_bytes(entries[0].sidecar, 2048);
    auto one = audio_cache::summarize(entries);
    EXPECT_EQ(one.files, 1u);
    EXPECT_EQ(one.bytes, 2048u);
    ASSERT_EQ(one.folders.size(), 1u);

    write_bytes(entries[1].sidecar, 10);
    write_bytes(entries[2].sidecar, 20);
    const auto all = audio_cache::summarize(entries);
    EXPECT_EQ(all.files, 3u);
    // 2048 + 10 + 20 bytes.
    EXPECT_EQ(all.bytes, 2078u);
    // Folders come in order of first appearance: b from source 3, then a once for both 5 and 7.
    EXPECT_EQ(all.folders, (std::vector<fs::path>{folder.path / "b", folder.path / "a"}));

    // Source 9 has no sidecar: no command for it.
    const auto commands = audio_cache::clear_commands(entries);
    ASSERT_EQ(commands.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(commands[i].name, "source.remove_assignment");
    EXPECT_EQ(commands[0].args["source"].as_i64(), 3);
    EXPECT_EQ(commands[1].args["source"].as_i64(), 5);
    EXPECT_EQ(commands[2].args["source"].as_i64(), 7);
}

// The page in a headless frame over `entries`, with the checkbox bound to `detect`.
struct PageFixture {
    EditorHarness h;
    // Read anew in each frame, so a test can replace the entries and draw again.
    std::vector<CacheEntry> entries;
    bool detect = false;
    CommandQueue returned;

    // The pane callback holds this fixture's address, so the fixture must stay where it was built.
    PageFixture() {
        h.draw_pane([this](toolkit::Area& root, Session&, FakeHost&, CommandQueue&) {
            toolkit::Area page = root.child(root.rect(), toolkit::Layout::top_to_bottom_left, "cache page");
            CommandQueue commands = audio_cache::page(page, detect, entries, style::Palette{});
            // Commands pile up over all frames, so a later count also covers every earlier click.
            returned.insert(returned.end(), commands.begin(), commands.end());
        });
    }
};

TEST(AudioCacheTest, ThePageShowsTheSummaryAndClearsOnlyExistingSidecars) {
    PageFixture f;
    f.h.frame();
    const std::string names = f.h.headless().names();
    EXPECT_NE(names.find("Audio cache of the open project: 0 files, 0 bytes"), std::string::npos) << names;
    EXPECT_EQ(names.find("Folder: "), std::string::npos);
    ASSERT_NE(f.h.find("Clear Audio Cache"), nullptr);
    EXPECT_FALSE(f.h.find("Clear Audio Cache")->enabled);
    // The key is disabled with no sidecar on disk; clicking it must return no command.
    f.h.click("Clear Audio Cache");
    EXPECT_TRUE(f.returned.empty());

    ASSERT_TRUE(f.h.click("Detect audio after transfer"));
    EXPECT_TRUE(f.detect);

    zandrel_vocrest_testing::TempFolder folder{"zv-cache-page"};
    f.entries = audio_cache::entries_for(std::vector<std::pair<std::uint32_t, std::string>>{
        {3, (folder.path / "x.wav").string()}, {5, (folder.path / "y.wav").string()}, {7, (folder.path / "z.wav").string()}});
    // Source 5 gets no sidecar: the page must show 2 files and 2 x 1024 bytes as "2.0 KiB", and
    // clearing must name sources 3 and 7 only.
    write_bytes(f.entries[0].sidecar, 1024);
    write_bytes(f.entries[2].sidecar, 1024);
    // The names come from the last drawn frame, so the new files show only after another one.
    f.h.frame();
    const std::string shown = f.h.headless().names();
    EXPECT_NE(shown.find("Audio cache of the open project: 2 files, 2.0 KiB"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Folder: " + folder.path.string()), std::string::npos) << shown;
    ASSERT_TRUE(f.h.click("Clear Audio Cache"));
    ASSERT_EQ(f.returned.size(), 2u);
    EXPECT_EQ(f.returned[0].args["source"].as_i64(), 3);
    EXPECT_EQ(f.returned[1].args["source"].as_i64(), 7);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
