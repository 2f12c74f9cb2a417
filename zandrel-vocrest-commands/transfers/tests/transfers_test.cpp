/*
 * Runs the listing once over a real scratch folder and compares the whole result, so status,
 * filtering and order are checked together.
 */
#include "zandrel_vocrest_commands/transfers.h"

#include <gtest/gtest.h>

#include <fstream>
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace zandrel_vocrest_commands::transfers;
namespace fs = std::filesystem;

TEST(TransfersTest, ListsTakesWithTheirStatusSortedByPath) {
    const zandrel_vocrest_testing::TempFolder scratch("zv-takes");
    const fs::path folder = scratch.path / "takes";
    fs::create_directories(folder);
    // The last two names differ from the pattern in letter case alone and must be left out.
    for (const char* name : {"transfer-2.wav", "transfer-1.wav", "transfer-.wav", "Transfer-3.wav", "transfer-4.WAV"})
        std::ofstream(folder / name) << "x";
    // A second route to the same folder, so that a take can be named by a path spelled differently
    // from the scanned one.
    fs::create_directory_symlink(folder, folder.string() + "-link");

    auto document = zandrel_vocrest_model::Document::make(48000);
    document.prefs.transfer_path = folder.string();
    auto take = [&](std::string path) {
        zandrel_vocrest_model::Source source;
        source.path = std::move(path);
        // Zero is a valid host start and must still mark the source as a take.
        source.transfer_host_start = 0;
        document.sources.push_back(source);
    };
    take((fs::path(folder.string() + "-link") / "transfer-1.wav").string());
    take("/nowhere/transfer-9.wav");
    // Without a host start this source is no take, so the file it names stays `not_used`.
    zandrel_vocrest_model::Source imported;
    imported.path = (folder / "transfer-2.wav").string();
    document.sources.push_back(imported);

    const std::vector<TransferFile> expected = {
        {"/nowhere/transfer-9.wav", FileStatus::missing},
        {folder / "transfer-.wav", FileStatus::not_used},
        {folder / "transfer-1.wav", FileStatus::used},
        {folder / "transfer-2.wav", FileStatus::not_used},
    };
    EXPECT_EQ(transfer_files(document), expected);
    fs::remove(folder.string() + "-link");
    fs::remove_all(folder);
}

}  // namespace
