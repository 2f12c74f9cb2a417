// Replays a fuzz target's committed corpus: every file must go through the target without a
// crash, a sanitizer report or a hang.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpusTest, EveryFileRunsCleanly) {
    const std::filesystem::path corpus = ZANDREL_VOCREST_FUZZ_CORPUS;
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++files;
    }
    // The empty input is always worth a run.
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
    RecordProperty("files", static_cast<int>(files));
}
