/*
 * Tests the worker through its public functions, mostly without a real worker thread: takes are
 * built by hand, imported or recorded, and steps are called directly. The folder and trace tests
 * use temporary folders and captured standard error, since refusals and failures are reported
 * there.
 */
#include "zandrel_vocrest_engine/worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "zandrel_vocrest_engine/engine_render.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel_vocrest_engine;
using zandrel_vocrest_model::SampleSpan;

using zandrel_vocrest_testing::TempFolder;

// A take of a sung-like tone: 0.1 s of silence, the tone, 0.1 s of silence.
transfer::TakeBuffer take_of(double seconds, std::int64_t start) {
    // 4800 samples are 0.1 s at 48000 Hz, so a 0.5 s tone makes a take of 4800 + 24000 + 4800 =
    // 33600 samples.
    std::vector<float> samples(4800, 0.0f);
    const auto tone = zandrel_vocrest_testing::test_signals::sine(220.0, 48000.0, static_cast<std::size_t>(seconds * 48000), 0.5);
    samples.insert(samples.end(), tone.begin(), tone.end());
    samples.resize(samples.size() + 4800, 0.0f);
    transfer::TakeBuffer take(1);
    auto [blocks_in, blocks_out] = zandrel_vocrest_math::spsc::ring<transfer::Block>(4);
    // The take draws its memory from this ring, so zeroed blocks have to be queued before append
    // is called.
    for (int i = 0; i < 4; ++i) blocks_in.push(transfer::Block(new float[transfer::block_samples]()));
    const std::span<const float> inputs[] = {samples};
    EXPECT_TRUE(take.append(inputs, blocks_out));
    take.start = start;
    return take;
}

TEST(Worker, TakesBecomeTransferredSourcesAndEachNewRevisionIsRendered) {
    TempFolder folder;
    Shared shared(48000);
    *shared.transfer_dir.lock() = folder.path / "takes";
    auto [recorder, recorder_worker] = transfer::recorder(8, 4);

    const auto first = worker::import_take(shared, take_of(0.5, 4800), {});
    ASSERT_TRUE(first) << first.error().text();
    {
        auto session = shared.session.lock();
        const auto* source = session->document.source(*first);
        ASSERT_NE(source, nullptr);
        // Host and document rates are equal here, so the position is not converted.
        EXPECT_EQ(source->transfer_host_start, 4800);
        EXPECT_FALSE(source->replace_ranges.empty());
        EXPECT_EQ(session->document.track_of_source(*first)->name, "Transfer");
        // No transfer folder is set in the document, so the file goes to the shared fallback
        // folder.
        EXPECT_EQ(fs::path(source->path).parent_path(), folder.path / "takes");
        // rfind from position 0 tests for a prefix; the rest of the name holds the process id,
        // time and counter, which vary.
        EXPECT_EQ(fs::path(source->path).filename().string().rfind("transfer-4800-", 0), 0u);
    }

    worker::step(shared, recorder_worker, {});
    const auto rendered = shared.rendered.snapshot();
    EXPECT_EQ(rendered->revision, shared.revision.load());
    EXPECT_EQ(rendered->rate, 48000u);
    ASSERT_EQ(rendered->sources.size(), 1u);
    EXPECT_EQ(rendered->sources[0].offset, 4800);

    // A document change is rendered at the next step; a new host rate too, in host samples.
    ASSERT_TRUE(shared.execute("track.rename", Value::object({{"track", 1}, {"name", "Lead"}})));
    // Changes the rate together with the rename, so a single step has to answer both.
    shared.host_rate = 44100;
    worker::step(shared, recorder_worker, {});
    const auto again = shared.rendered.snapshot();
    // The rename raised the revision by one; a change of rate does not count as a revision.
    EXPECT_EQ(again->revision, rendered->revision + 1);
    EXPECT_EQ(again->rate, 44100u);
    ASSERT_EQ(again->sources.size(), 1u);
    // 4800 * 44100 / 48000 = 4410.
    EXPECT_EQ(again->sources[0].offset, 4410);
    // Resampling may round the length, so one sample of difference is allowed.
    EXPECT_NEAR(static_cast<double>(again->sources[0].channels[0].size()),
                rendered->sources[0].channels[0].size() * 44100.0 / 48000.0, 1.0);
    // Back to the document's rate, so the next take's start and length are used unconverted.
    shared.host_rate = 48000;

    // A take that covers the first one completely replaces it.
    const auto second = worker::import_take(shared, take_of(0.7, 4000), {});
    ASSERT_TRUE(second) << second.error().text();
    auto session = shared.session.lock();
    // The source, its audio and its clips must all be gone, as a leftover of any of them would
    // refer to a removed id.
    EXPECT_EQ(session->document.source(*first), nullptr);
    EXPECT_EQ(session->audio.count(*first), 0u);
    for (const auto& track : session->document.tracks) EXPECT_FALSE(track.has_source(*first));
    EXPECT_EQ(session->document.track_of_source(*second)->name, "Transfer");
}

TEST(Worker, NotesCloseTogetherShareOneReplaceRange) {
    auto note = [](std::int64_t start, std::int64_t end) {
        zandrel_vocrest_model::Note n;
        n.span = {start, end};
        return n;
    };
    const std::int64_t gap = 12000;   // 0.25 s at 48000 Hz
    struct Case {
        const char* name;
        std::vector<zandrel_vocrest_model::Note> notes;
        std::vector<SampleSpan> ranges;
    };
    // The second and third cases sit on either side of the limit: 13000 - 1000 is exactly 12000
    // and joins, 13001 - 1000 is 12001 and does not. The third also shows that the notes need not
    // be sorted, and the last that a short note inside a long one must not shorten the range.
    const std::vector<Case> cases{
        {"none", {}, {}},
        {"exactly the gap apart", {note(0, 1000), note(13000, 14000)}, {{0, 14000}}},
        {"farther apart, out of order", {note(13001, 14000), note(0, 1000)}, {{0, 1000}, {13001, 14000}}},
        {"nested", {note(0, 5000), note(100, 200)}, {{0, 5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges_from_notes(c.notes, gap), c.ranges);
    }
}

TEST(Worker, TakeFilesGoOnlyIntoAnAbsoluteFolderOfThisUser) {
    TempFolder folder;
    const fs::path fallback = folder.path / "default";
    fs::create_directories(folder.path / "file-parent");
    { std::FILE* file = std::fopen((folder.path / "a-file").c_str(), "w"); std::fclose(file); }
    // For an ordinary user the root folder already exists and belongs to someone else, so it
    // serves as the foreign folder without any setup.
    fs::path foreign = "/";
    if (::geteuid() == 0) {   // root owns "/": make a folder of another user
        foreign = folder.path / "foreign";
        fs::create_directories(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* name;
        std::optional<std::string> asked;
        fs::path used;
    };
    const std::vector<Case> cases{
        {"no folder set", std::nullopt, fallback},
        {"a new absolute folder is made with its parents", (folder.path / "new/deeper").string(), folder.path / "new/deeper"},
        {"a relative path", "takes/here", fallback},
        {"a file", (folder.path / "a-file").string(), fallback},
        {"another user's folder", foreign.string(), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        const auto used = worker::take_folder(c.asked, fallback);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(used) << used.error().text();
        EXPECT_EQ(*used, c.used);
        EXPECT_TRUE(fs::is_directory(*used));
        // A trace is expected exactly when a folder was asked for and not used; having no folder
        // set is no refusal and stays silent.
        EXPECT_EQ(trace.find("refused") != std::string::npos, c.asked && c.used == fallback);
    }
}

TEST(Worker, AStepThatThrowsIsTracedAndTheLoopGoesOn) {
    // Atomic because the loop reads it between steps; `calls` can be a plain int since this thread
    // reads it after the join.
    std::atomic<bool> stop{false};
    int calls = 0;
    ::testing::internal::CaptureStderr();
    std::thread thread([&] {
        worker::run(stop, std::chrono::milliseconds(1), [&] {
            ++calls;
            // Two kinds of exception are thrown, because running out of memory is traced with its
            // own wording while the other shows the exception's text. The third call ends the
            // loop, so a count of 3 proves that both throws were survived.
            if (calls == 1) throw std::bad_alloc();
            if (calls == 2) throw std::runtime_error("broken");
            stop = true;
        });
    });
    thread.join();
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 3);
    EXPECT_NE(trace.find("zandrel-vocrest: worker step failed: out of memory\n"), std::string::npos);
    EXPECT_NE(trace.find("zandrel-vocrest: worker step failed: broken\n"), std::string::npos);
}

TEST(Worker, TakesLostOnTheAudioThreadAreReported) {
    TempFolder folder;
    Shared shared(48000);
    *shared.transfer_dir.lock() = folder.path;
    auto [recorder, recorder_worker] = transfer::recorder(1, 4);
    // A take buffer must be in stock before the first block arrives.
    recorder_worker.stock(1, 1);
    std::vector<float> samples(64, 0.1f);
    const std::span<const float> inputs[] = {samples};
    // Blocks are 64 samples long, so a continuing block would start at 64; 1000 and 2000 are
    // therefore jumps. The take begun at 2000 is still open at the end and is not counted as lost.
    for (std::int64_t position : {0, 1000, 2000}) {   // each jump ends a take; the second finds the queue full
        recorder.process(inputs, position, true, true);
        // Restocking after each block makes the full queue, not a lack of empty buffers, the
        // reason for the loss.
        recorder_worker.stock(1, 1);
    }
    ::testing::internal::CaptureStderr();
    worker::step(shared, recorder_worker, {});
    const std::string trace = ::testing::internal::GetCapturedStderr();
    // One lost take also checks the singular wording of the message.
    EXPECT_NE(trace.find("zandrel-vocrest: transfer failed: 1 take lost, the queue of finished takes was full\n"),
              std::string::npos)
        << trace;
}

}  // namespace
