/*
 * Checks the editor's host against a bare engine state, with no window and no audio thread. The
 * tests either write into a Shared as the audio thread would and read it back through the host, or
 * call the host and look into the Shared. One test adds a bound document with its own session, to
 * show which calls move to it and which stay with the instance.
 */
#include "zandrel_vocrest_plugin_gui/plugin_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zandrel_vocrest_engine/shared.h"

namespace {

using zandrel_vocrest_engine::Shared;
using zandrel_vocrest_plugin_gui::EditedDocument;
using zandrel_vocrest_plugin_gui::PluginHost;
using zandrel_vocrest_ui::MonitorEvent;

TEST(PluginHost, ReadsTheTransportTheAudioThreadLeftAndOwnsNone) {
    auto shared = std::make_shared<Shared>(48000);
    PluginHost host(shared);
    EXPECT_TRUE(host.is_plugin());
    EXPECT_FALSE(host.is_ara());
    EXPECT_TRUE(host.detect_in_background());
    EXPECT_EQ(host.host_tempo(), std::nullopt);   // no host tempo yet
    shared->host_position.store(96000);
    shared->host_playing.store(true);
    shared->host_tempo.store(98.5);
    // Called after the stores, so a transport call that changed the state would show in the
    // position and playing checks below.
    host.play();
    host.stop();
    host.locate(5);
    EXPECT_EQ(host.position(), 96000);
    EXPECT_TRUE(host.playing());
    EXPECT_EQ(host.host_tempo(), 98.5);
    EXPECT_TRUE(host.plugin_instances().empty());
    EXPECT_TRUE(host.audio_devices().empty());
    EXPECT_FALSE(host.multiple_projects());
}

TEST(PluginHost, ChangesRaiseTheRevisionAndTransferLivesInTheInstanceSession) {
    auto shared = std::make_shared<Shared>(48000);
    PluginHost host(shared);
    const auto revision = shared->revision.load();
    // Comes before content_changed(), so the unchanged number shows that a redraw alone raises
    // nothing.
    host.redraw();
    EXPECT_EQ(shared->revision.load(), revision);
    host.content_changed();
    EXPECT_EQ(shared->revision.load(), revision + 1);
    EXPECT_EQ(&host.session(), &shared->session.mutex());

    // The guard made for the argument lives until the call returns, so the host is asked while the
    // instance's session is locked, as the editor would hold it, and must not lock it again.
    EXPECT_FALSE(host.transfer_armed(*shared->session.lock()));
    host.set_transfer(true);
    EXPECT_TRUE(shared->session.lock()->transport.recording);
    EXPECT_TRUE(host.transfer_armed(*shared->session.lock()));
    host.set_transfer(false);
    EXPECT_FALSE(host.transfer_armed(*shared->session.lock()));
}

// A bound document of its own session, counting the edits reported to it.
struct CountingDocument final : EditedDocument {
    zandrel_vocrest_engine::Guarded<zandrel_vocrest_commands::Session> document{
        zandrel_vocrest_commands::Session::make(48000)};
    int edits = 0;
    zandrel_vocrest_engine::Guarded<zandrel_vocrest_commands::Session>& session() override { return document; }
    void edited() override { ++edits; }
};

TEST(PluginHost, ABoundWindowEditsTheDocumentAndKeepsTransferInTheInstance) {
    auto shared = std::make_shared<Shared>(48000);
    auto document = std::make_shared<CountingDocument>();
    PluginHost host(shared, document);
    EXPECT_TRUE(host.is_ara());
    EXPECT_EQ(&host.session(), &document->document.mutex());
    EXPECT_EQ(&host.unguarded_session(), &document->document.unguarded());

    const auto revision = shared->revision.load();
    host.content_changed();
    EXPECT_EQ(document->edits, 1);
    EXPECT_EQ(shared->revision.load(), revision + 1);   // the instance renders again too

    // The editor holds the document's lock, not the instance's: transfer goes to the instance.
    std::lock_guard editing(host.session());
    // Can go through while `editing` is held because the instance's session has a mutex of its
    // own.
    host.set_transfer(true);
    EXPECT_TRUE(shared->session.lock()->transport.recording);
    EXPECT_FALSE(document->document.unguarded().transport.recording);
    // The session passed in has its flag clear, so a true answer must come from the instance.
    EXPECT_TRUE(host.transfer_armed(document->document.unguarded()));
}

TEST(PluginHost, MetersAndTempoChangesAreHandedOutOnce) {
    auto shared = std::make_shared<Shared>(48000);
    PluginHost host(shared);
    shared->peaks.record(0, 0.5f);
    shared->peaks.record(1, 0.25f);
    const auto levels = host.output_levels();
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->left, 0.5f);
    EXPECT_EQ(levels->right, 0.25f);
    // A second take still gives a value, with both peaks at 0, rather than an empty optional.
    const auto again = host.output_levels();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->left, 0.0f);
    EXPECT_EQ(again->right, 0.0f);

    // Each guard is released at its semicolon, leaving the log free for the host to take.
    shared->tempo_log.lock()->push_back({48000, 120.0});
    shared->tempo_log.lock()->push_back({96000, 90.0});
    const auto changes = host.take_tempo_changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].position, 96000.0);
    EXPECT_EQ(changes[1].bpm, 90.0);
    EXPECT_TRUE(host.take_tempo_changes().empty());
}

TEST(PluginHost, AuditionsGoToThePreviewAndMonitorAreas) {
    auto shared = std::make_shared<Shared>(48000);
    PluginHost host(shared);
    // Six more than the 64 kept, so the count below shows the list cut short, not refused.
    std::vector<double> many(70, 440.0);
    host.play_chord(many);
    EXPECT_EQ(shared->preview.count.load(), 64u);
    EXPECT_TRUE(shared->preview.together.load());
    const double scale[] = {261.6, 293.7};
    // Shorter than the chord before it: the count must fall from 64 to 2 and the together flag
    // must clear.
    host.play_scale(scale);
    EXPECT_EQ(shared->preview.count.load(), 2u);
    EXPECT_FALSE(shared->preview.together.load());

    host.monitor(MonitorEvent::start(42));
    EXPECT_TRUE(shared->monitor.is_active());
    EXPECT_EQ(shared->monitor.note_id.load(), 42u);
    // -35.5 is exact in binary, so equality still holds after narrowing to float.
    host.monitor(MonitorEvent::update(-35.5));
    EXPECT_EQ(shared->monitor.value.load(), -35.5f);
    host.monitor(MonitorEvent::end());
    EXPECT_FALSE(shared->monitor.is_active());
}

}  // namespace
