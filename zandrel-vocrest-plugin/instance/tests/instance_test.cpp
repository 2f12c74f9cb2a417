// The format-neutral instance as the bindings drive it: blocks over plain channel pointers (in
// place or not, bound to a document or not), the host's track name, transport and editor size,
// and the notice that tells the host of edits.
#include "zandrel_vocrest_plugin/instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "instance_probe.h"
#include "zandrel_vocrest_testing/plugin_folders.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_plugin {
namespace {

using zandrel_vocrest_json::Value;

// Private folders for the command channel and no usage statistics in this process.
class PluginInstance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = zandrel_vocrest_testing::fresh_folder("zv-plugin-instance");
        std::filesystem::create_directories(home_ / "instances");
        std::filesystem::permissions(home_ / "instances", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        zandrel_vocrest_testing::use_private_plugin_folders(home_);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    static inline std::filesystem::path home_;
};

// A document binding that records what the instance asks of it.
struct FakeDocument final : BoundDocument {
    explicit FakeDocument(bool renders) : renders(renders) {}
    ~FakeDocument() override { ++released; }
    const void* host_record() const noexcept override { return this; }
    bool renders_playback() const noexcept override { return renders; }
    void render(std::span<float* const> outputs, std::size_t frames, std::int64_t at, bool on, double) noexcept override {
        for (float* out : outputs) {
            if (out != nullptr) std::fill_n(out, frames, 0.5f);
        }
        position = at;
        playing = on;
    }
    void set_host_rate(double rate) noexcept override { host_rate = rate; }
    std::shared_ptr<EditedDocument> edited_document() const override { return nullptr; }
    void trace_stats(std::string_view) noexcept override {}

    bool renders;
    std::int64_t position = -1;
    bool playing = false;
    double host_rate = 0.0;
    static inline int released = 0;
    static inline bool next_renders = true;
};

const DocumentBinder fake_binder{
    [](void* controller, std::int32_t) noexcept -> std::unique_ptr<BoundDocument> {
        if (controller == nullptr) return nullptr;
        return std::make_unique<FakeDocument>(FakeDocument::next_renders);
    },
    [](const void*, std::string_view) noexcept {},
};

std::vector<float> ramp(std::size_t n, float from) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
    return v;
}

TEST_F(PluginInstance, AnInputSharingAnOutputsBufferIsReadBeforeAnyOutputIsWritten) {
    // Hosts may hand one buffer as an input and an output channel: as the same channel, or
    // crossed. Either way each output gets its own input.
    struct Row {
        const char* name;
        int left_in;    // which output buffer the left input shares: -1 none
        int right_in;
    };
    for (const Row row : {Row{"in place", 0, 1}, Row{"crossed", 1, 0}, Row{"right input in the left output", -1, 0}}) {
        auto instance = Instance::create(FrontEnd::clap, nullptr, nullptr);
        ASSERT_TRUE(instance);
        const auto left = ramp(64, 1.0f), right = ramp(64, 100.0f);
        std::vector<float> out[2] = {std::vector<float>(64, 9.0f), std::vector<float>(64, 9.0f)};
        std::vector<float> own_left = left, own_right = right;
        float* inputs[2] = {own_left.data(), own_right.data()};
        if (row.left_in >= 0) {
            out[row.left_in] = left;
            inputs[0] = out[row.left_in].data();
        }
        if (row.right_in >= 0) {
            out[row.right_in] = right;
            inputs[1] = out[row.right_in].data();
        }
        float* outputs[2] = {out[0].data(), out[1].data()};
        Block block;
        block.outputs = outputs;
        block.inputs = std::span<const float* const>(inputs);
        block.frames = 64;
        instance->process(block);
        EXPECT_EQ(out[0], left) << row.name;
        EXPECT_EQ(out[1], right) << row.name;
    }
}

TEST_F(PluginInstance, ABoundDocumentRendersOrPassesTheInputThrough) {
    auto instance = Instance::create(FrontEnd::vst3, &fake_binder, nullptr);
    ASSERT_TRUE(instance);
    instance->prepare(44100.0, 512);
    int controller = 0;
    EXPECT_EQ(instance->bind_document(nullptr, 7), nullptr);   // not a controller of ours
    FakeDocument::next_renders = true;
    const void* record = instance->bind_document(&controller, 7);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(instance->bind_document(&controller, 7), nullptr);   // once only
    auto* bound = static_cast<FakeDocument*>(instance->bound());
    EXPECT_EQ(bound->host_rate, 44100.0);

    std::vector<float> a(32, 9.0f), b(32, 9.0f), c(32, 9.0f);
    float* outputs[3] = {a.data(), b.data(), c.data()};
    Block block;
    block.outputs = outputs;
    block.frames = 32;
    block.transport.position = 4800;
    block.transport.offline = true;   // offline counts as playing
    instance->process(block);
    EXPECT_EQ(bound->position, 4800);
    EXPECT_TRUE(bound->playing);
    EXPECT_EQ(c, std::vector<float>(32, 0.5f));   // every channel, not only the first two

    const int released = FakeDocument::released;
    instance.reset();
    EXPECT_EQ(FakeDocument::released, released + 1);   // released with the instance: unbound

    // Without the playback role: input channel k, the last one for more outputs, else silence.
    instance = Instance::create(FrontEnd::vst3, &fake_binder, nullptr);
    FakeDocument::next_renders = false;
    ASSERT_NE(instance->bind_document(&controller, 1), nullptr);
    const std::vector<float> in(32, 0.25f);
    const float* inputs[1] = {in.data()};
    block.inputs = std::span<const float* const>(inputs);
    instance->process(block);
    EXPECT_EQ(a, in);
    EXPECT_EQ(c, in);
    block.inputs = {};
    instance->process(block);
    EXPECT_EQ(b, std::vector<float>(32, 0.0f));
}

TEST_F(PluginInstance, TheHostsTrackNameTransportAndEditorSizeReachTheEngineThroughTheInstance) {
    auto instance = Instance::create(FrontEnd::vst3, nullptr, nullptr);
    ASSERT_TRUE(instance);
    auto& shared = *InstanceProbe::shared(*instance);

    EXPECT_EQ(instance->host_track_name(), "");
    instance->set_host_track_name("Lead Vox");
    EXPECT_EQ(instance->host_track_name(), "Lead Vox");
    EXPECT_EQ(*shared.host_track_name.lock(), "Lead Vox");   // what the editor and the remote commands show

    // The block's transport is what the engine hears of the host.
    std::vector<float> in(64, 0.25f), out(64, 0.0f);
    float* outs[1] = {out.data()};
    const float* ins[1] = {in.data()};
    Block block{outs, ins, 64, HostTransport{.position = 96000, .tempo = 98.5, .playing = true}};
    instance->process(block);
    EXPECT_EQ(shared.host_position.load(), 96000 + 64);
    EXPECT_TRUE(shared.host_playing.load());
    EXPECT_EQ(shared.host_tempo.load(), 98.5);

    // The editor's size starts at the default and never goes below the least size, side by side.
    EXPECT_EQ(instance->editor_size(), default_editor_size);
    struct Row {
        const char* name;
        EditorSize asked;
        EditorSize kept;
    };
    for (const Row& row : {Row{"larger", {1600, 900}, {1600, 900}}, Row{"both small", {100, 100}, {400, 300}},
                           Row{"narrow", {10, 800}, {400, 800}}, Row{"low", {900, 0}, {900, 300}},
                           Row{"least", {400, 300}, {400, 300}}, Row{"widest", {UINT32_MAX, UINT32_MAX}, {UINT32_MAX, UINT32_MAX}}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fitted_editor_size(row.asked), row.kept);
        EXPECT_EQ(instance->set_editor_size(row.asked), row.kept);
        EXPECT_EQ(instance->editor_size(), row.kept);
    }
}

TEST_F(PluginInstance, EveryEditTellsTheHostOnceAndARestoreOrAReadDoesNot) {
    auto instance = Instance::create(FrontEnd::clap, nullptr, nullptr);
    ASSERT_TRUE(instance);
    std::atomic<int> notices{0};
    instance->set_edit_notice([&] { ++notices; });
    auto& shared = *InstanceProbe::shared(*instance);

    ASSERT_TRUE(shared.execute("track.new", Value::object({{"name", "Lead"}})));
    EXPECT_EQ(notices.load(), 1);
    EXPECT_TRUE(instance->take_edit());
    EXPECT_FALSE(instance->take_edit());   // once per run of edits
    ASSERT_TRUE(shared.execute("edit.undo", Value::object()));
    EXPECT_EQ(notices.load(), 2);
    EXPECT_TRUE(instance->take_edit());

    ASSERT_TRUE(shared.execute("track.list", Value::object()));
    EXPECT_FALSE(shared.execute("no.such", Value::object()));
    auto saved = instance->save_state();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(instance->load_state(*saved));
    EXPECT_EQ(notices.load(), 2);
    EXPECT_FALSE(instance->take_edit());

    // After the release sequence begins nothing more reaches the host.
    instance->stop();
    ASSERT_TRUE(shared.execute("track.new", Value::object({{"name", "Late"}})));
    EXPECT_EQ(notices.load(), 2);
}

TEST_F(PluginInstance, AnEditThroughTheCommandChannelTellsTheHost) {
    auto instance = Instance::create(FrontEnd::clap, nullptr, nullptr);
    ASSERT_TRUE(instance);
    std::atomic<int> notices{0};
    instance->set_edit_notice([&] { ++notices; });
    instance->start();
    ASSERT_TRUE(instance->serving());
    // As `zandrel-vocrest --instance any track.new` finds it in the registry.
    const auto entry = zandrel_vocrest_commands::instance::find("any");
    ASSERT_TRUE(entry) << entry.error().text();
    const auto made = zandrel_vocrest_commands::instance::send(*entry, "track.new", Value::object({{"name", "Remote"}}));
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(notices.load(), 1);   // told before the reply went out
    EXPECT_TRUE(instance->take_edit());
}

}  // namespace
}  // namespace zandrel_vocrest_plugin
