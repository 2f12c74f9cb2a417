/*
 * Checks that an instance survives a save and restore, reports failures instead of losing its
 * project, and can be driven by remote commands. Two tests open a real command channel in a
 * temporary registry folder, named by an environment variable that they set before serving and
 * clear after joining. The last test steps two instances of one song by calling song::sync by
 * hand, which fixes the order in which they exchange chords.
 */
#include "zandrel_vocrest_engine/plugin_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_engine/song.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_model/audio_file.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel_vocrest_engine;

using zandrel_vocrest_testing::TempFolder;

// An instance holding one imported, transferred source of a short tone.
void add_transferred_source(Shared& shared, const fs::path& wav) {
    zandrel_vocrest_model::AudioBuffer tone;
    tone.sample_rate = 48000;
    tone.channels = {zandrel_vocrest_testing::test_signals::sine(220.0, 48000.0, 24000, 0.5)};
    ASSERT_TRUE(zandrel_vocrest_model::audio_file::save_wav(tone, wav, zandrel_vocrest_model::SampleFormat::float32));
    ASSERT_TRUE(shared.execute("source.import", Value::object({{"path", wav.string()}, {"position", 0}})));
    auto session = shared.session.lock();
    auto& source = session->document.sources.at(0);
    // Written straight into the document rather than by a command. The range covers 24000 samples,
    // half a second at 48 kHz.
    source.transfer_host_start = 0;
    source.replace_ranges = {{0, 24000}};
}

// Takes one set of saved bytes through a normal restore and, once the audio file is gone, a
// restore into another instance; in between, a refused and an empty load must change nothing.
TEST(PluginState, RoundTripRestoresTheProjectAndRendersItBeforeReturning) {
    TempFolder folder;
    Shared original(48000);
    add_transferred_source(original, folder.path / "take.wav");
    const auto bytes = save_state(original);
    ASSERT_TRUE(bytes) << bytes.error().text();
    ASSERT_FALSE(bytes->empty());

    Shared restored(48000);
    ASSERT_TRUE(load_state(restored, *bytes));
    {
        auto session = restored.session.lock();
        const auto& source = session->document.sources.at(0);
        const auto& saved = original.session.lock()->document.sources.at(0);
        EXPECT_EQ(source.notes.view(), saved.notes.view());
        EXPECT_EQ(source.transfer_host_start, saved.transfer_host_start);
        EXPECT_EQ(source.replace_ranges, saved.replace_ranges);
        EXPECT_NE(source.analysis, nullptr);
        EXPECT_EQ(session->audio.count(source.id), 1u);
    }
    // load_state raises the revision once, and the render below carries that number, which shows
    // it was made for the restored document.
    EXPECT_EQ(restored.revision.load(), 1u);
    const auto rendered = restored.rendered.snapshot();
    EXPECT_EQ(rendered->revision, 1u);
    EXPECT_EQ(rendered->sources.size(), 1u);

    // Garbage is refused and the project kept; empty state keeps it too and succeeds.
    const std::vector<std::uint8_t> garbage{'P', 'K', 3, 4, 0, 0, 9};
    EXPECT_FALSE(load_state(restored, garbage));
    EXPECT_TRUE(load_state(restored, {}));
    EXPECT_EQ(restored.session.lock()->document.sources.size(), 1u);
    // Still 1: neither the refused nor the empty load raised it.
    EXPECT_EQ(restored.revision.load(), 1u);

    // Without its audio file the source comes back with its notes, marked missing and silent.
    fs::remove(folder.path / "take.wav");
    // A new instance, so no audio from the earlier restore can stand in for the removed file.
    Shared bare(48000);
    ASSERT_TRUE(load_state(bare, *bytes));
    auto session = bare.session.lock();
    EXPECT_TRUE(session->document.sources.at(0).audio_missing);
    EXPECT_EQ(session->document.sources.at(0).notes.size(), original.session.lock()->document.sources.at(0).notes.size());
    // Nothing is rendered for the source, although the same bytes gave one rendered source while
    // the file existed.
    EXPECT_TRUE(bare.rendered.snapshot()->sources.empty());
}

TEST(PluginState, AFailedSaveIsAnErrorAndNeverEmptyState) {
    Shared shared(48000);
    const auto empty_project = save_state(shared);
    // A project without content still gives bytes. Empty bytes would tell load_state to keep its
    // session, so a save must not answer with them.
    ASSERT_TRUE(empty_project);
    EXPECT_FALSE(empty_project->empty());

    // The temporary lock ends with this statement, before save_state takes the lock itself.
    shared.session.lock()->document.reference_pitch = std::nan("");   // the project writer refuses it
    ::testing::internal::CaptureStderr();
    const auto saved = save_state(shared);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(trace.rfind("zandrel-vocrest: state save failed: ", 0), 0u) << trace;
}

TEST(PluginState, RemoteCommandsAnswerInstanceInfoAndRunTheTable) {
    Shared shared(48000);
    const auto info = remote_command(shared, "instance.info", Value::object());
    ASSERT_TRUE(info);
    std::vector<std::string> keys;
    for (const auto& member : info->as_object()) keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"armed", "beat_trackers", "blocks", "host_cycle", "host_playing",
                                              "host_position", "host_tempo", "host_track_name", "instances_in_process",
                                              "misses", "rendered_samples", "revision", "sample_rate",
                                              "tempo_changes_heard", "tempo_differs"}));
    EXPECT_TRUE((*info)["beat_trackers"].as_array().empty());
    // Both cycle bounds start at -1, and no host has reported a cycle here.
    EXPECT_EQ((*info)["host_cycle"], Value::array({Value(-1), Value(-1)}));
    EXPECT_EQ((*info)["sample_rate"].as_u64(), 48000u);

    EXPECT_EQ(remote_command(shared, "no.such", Value::object()).error().text(), "unknown command no.such");
    ASSERT_TRUE(remote_command(shared, "track.new", Value::object({{"name", "Lead"}})));
    // One raise, for the new track; instance.info and the unknown command caused none.
    EXPECT_EQ(shared.revision.load(), 1u);
}

}  // namespace

namespace {

// Requests travel from instance::send through the server to the same handlers that remote_command
// uses, so the answers must match those of a direct call.
TEST(PluginState, TheCommandChannelServesTheInstanceUntilItStops) {
    TempFolder folder;
    fs::permissions(folder.path, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", folder.path.c_str(), 1);
    auto shared = std::make_shared<Shared>(48000);
    auto serving = serve_commands(shared, zandrel_vocrest_math::front_end::FrontEnd::vst3);
    ASSERT_TRUE(serving.has_value());
    EXPECT_EQ(serving->info().kind, zandrel_vocrest_math::front_end::FrontEnd::vst3);
    const auto info = zandrel_vocrest_commands::instance::send(serving->info(), "instance.info", Value::object());
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ((*info)["sample_rate"].as_u64(), 48000u);
    const auto unknown = zandrel_vocrest_commands::instance::send(serving->info(), "no.such", Value::object());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "unknown command no.such");
    // The server runs until its stop query sees this flag, so it must be set before join waits for
    // the end.
    shared->stop = true;
    std::move(*serving).join();
    EXPECT_TRUE(fs::is_empty(folder.path));   // the entry is gone
    ::unsetenv("ZANDREL_VOCREST_INSTANCE_DIR");
}

// A command that puts another document in the instance's place is rendered and told to the
// host like an edit; saving it is neither.
TEST(PluginState, AProjectOpenedThroughTheCommandChannelIsRenderedAndToldToTheHost) {
    TempFolder folder;
    const fs::path registry = folder.path / "instances";
    fs::create_directory(registry);
    fs::permissions(registry, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", registry.c_str(), 1);
    const fs::path project = folder.path / "song.zandrel-vocrest";
    {
        // The project file comes from a separate instance that is gone before the served one is
        // made.
        Shared other(48000);
        ASSERT_TRUE(other.execute("track.new", Value::object({{"name", "Lead"}})));
        ASSERT_TRUE(other.execute("file.save", Value::object({{"path", project.string()}})));
    }
    auto shared = std::make_shared<Shared>(48000);
    int told = 0;
    shared->set_edit_listener([&] { ++told; });
    auto serving = serve_commands(shared, zandrel_vocrest_math::front_end::FrontEnd::vst3);
    ASSERT_TRUE(serving.has_value());
    const auto send = [&](const char* name, Value args) {
        const auto answer = zandrel_vocrest_commands::instance::send(serving->info(), name, std::move(args));
        // The error text is read only when the expectation fails, since the streamed part is not
        // evaluated otherwise.
        EXPECT_TRUE(answer) << name << ": " << answer.error().text();
    };
    send("file.open", Value::object({{"path", project.string()}}));
    EXPECT_EQ(shared->revision.load(), 1u);   // the worker renders what was opened
    EXPECT_EQ(told, 1);
    EXPECT_EQ(shared->session.lock()->document.tracks.size(), 1u);
    // Sent without a path, after file.open has named one. Over this and the next command both
    // counts go from 1 to 2, so the save adds nothing.
    send("file.save", Value::object());
    send("file.new", Value::object());
    EXPECT_EQ(shared->revision.load(), 2u);
    EXPECT_EQ(told, 2);
    shared->stop = true;
    std::move(*serving).join();
    ::unsetenv("ZANDREL_VOCREST_INSTANCE_DIR");
}

}  // namespace

namespace {

// A bar of 4/4 holding one chord with `root`.
zandrel_vocrest_model::ChordSpan chord(double start, std::uint8_t root) {
    return zandrel_vocrest_model::ChordSpan{start, start + 4.0, zandrel_vocrest_model::Chord{root}, {}};
}

// Two instances of one song restored by their host, one state with chords and one without, in
// either order: both end with the restored chords and neither tells its host of an edit, even
// after the instances had shared chords of an earlier edit.
TEST(PluginState, RestoringTwoInstancesOfASongKeepsTheRestoredChordsAndMarksNothingDirty) {
    // Both states are saved from one instance and differ in the chord list alone.
    std::vector<std::uint8_t> with_chords, without_chords;
    {
        Shared saved(48000);
        saved.session.lock()->document.chords = {chord(0.0, 2), chord(4.0, 9)};
        with_chords = *save_state(saved);
        saved.session.lock()->document.chords.clear();
        without_chords = *save_state(saved);
    }
    struct Order {
        const char* name;
        // True when an edit has already passed between the instances before the restore.
        bool shared_an_edit_before;
        // Whether the instance restored first gets the state with chords.
        bool chords_first;
    };
    for (const Order order : {Order{"fresh, chords first", false, true}, Order{"fresh, no chords first", false, false},
                              Order{"after an edit, chords first", true, true},
                              Order{"after an edit, no chords first", true, false}}) {
        SCOPED_TRACE(order.name);
        Shared first(48000), second(48000);
        song::sync(first);   // joins the song as the last case left it
        song::sync(second);
        if (order.shared_an_edit_before) {
            first.session.lock()->document.chords = {chord(0.0, 5)};
            // The instance that made the edit gets false for it; true marks chords that arrived
            // from the other one.
            EXPECT_FALSE(song::sync(first));
            EXPECT_TRUE(song::sync(second));   // an edit in another instance is told
        }
        // The first instance is restored first and steps before the second is restored.
        Shared& chords = order.chords_first ? first : second;
        // Named by the state each one is given, so the checks below read the same for both orders.
        Shared& plain = order.chords_first ? second : first;
        int told = 0;
        // Counts the syncs that would tell a host of an edit; the restores must add none.
        const auto step = [&](Shared& instance) { told += song::sync(instance) ? 1 : 0; };
        ASSERT_TRUE(load_state(first, order.chords_first ? with_chords : without_chords));
        step(first);
        ASSERT_TRUE(load_state(second, order.chords_first ? without_chords : with_chords));
        // Two rounds give the chords time to reach the instance restored without them, whichever
        // was restored first, and any report in either round would show up in told.
        for (int i = 0; i < 2; ++i) {
            step(second);
            step(first);
        }
        EXPECT_EQ(told, 0);
        EXPECT_EQ(chords.session.lock()->document.chords.size(), 2u);
        // The instance restored without chords has taken over the other's, not the other way
        // round.
        EXPECT_EQ(plain.session.lock()->document.chords, chords.session.lock()->document.chords);

        // An edit after the restore is told to the other instance's host again.
        plain.session.lock()->document.chords.pop_back();
        EXPECT_FALSE(song::sync(plain));
        EXPECT_TRUE(song::sync(chords));
        // Both leave before they are destroyed at the end of the case; the next case makes new
        // ones.
        song::leave(first);
        song::leave(second);
    }
}

}  // namespace
