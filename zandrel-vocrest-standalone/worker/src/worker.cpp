#include "zandrel_vocrest_standalone/worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "zandrel_vocrest_commands/cmd_tempo.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_engine/engine_render.h"
#include "zandrel_vocrest_engine/take_file.h"
#include "zandrel_vocrest_engine/step_loop.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_standalone::worker {

namespace fs = std::filesystem;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

void report(const std::string& text) {
    const std::string line = "zandrel-vocrest: recording failed: " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

std::uint64_t unix_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

// Recordings written by this process: the counter in their names.
std::atomic<std::uint64_t> recordings_written{0};

// Claims a new file name in `folder` by creating it exclusively; the claimed path.
Result<fs::path> claim_name(const fs::path& folder) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::uint64_t n = recordings_written.fetch_add(1, std::memory_order_relaxed);
        const fs::path path = folder / ("recording-" + std::to_string(unix_millis()) + "-" + std::to_string(n) + ".wav");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return fail(path.string() + ": " + std::strerror(errno));
    }
    return fail(folder.string() + ": no free recording name");
}

// Stream frames per project sample applied to a position.
std::int64_t scaled(std::int64_t position, std::uint32_t to, std::uint32_t from) {
    if (to == from || from == 0) return position;
    return numeric::saturating_cast<std::int64_t>(
        std::round(static_cast<double>(position) * static_cast<double>(to) / static_cast<double>(from)));
}

void copy_transport(player::PlayerShared& player) {
    std::lock_guard lock(player.session_mutex);
    if (player.disarm_requested.exchange(false, std::memory_order_acq_rel)) player.session.transport.recording = false;
    const auto& document = player.session.document;
    const auto& transport = player.session.transport;
    if (document.locators) {
        player::CYCLE_START.store(document.locators->start, std::memory_order_relaxed);
        player::CYCLE_END.store(document.locators->end, std::memory_order_relaxed);
        player::CYCLE_ON.store(transport.cycle, std::memory_order_relaxed);
    } else {
        player::CYCLE_START.store(0, std::memory_order_relaxed);
        player::CYCLE_END.store(0, std::memory_order_relaxed);
        player::CYCLE_ON.store(false, std::memory_order_relaxed);
    }
    player::METRONOME.store(transport.metronome, std::memory_order_relaxed);
    player.recording.store(transport.recording, std::memory_order_relaxed);
    player.sample_rate.store(document.sample_rate, std::memory_order_relaxed);
}

}  // namespace

fs::path recordings_folder() { return zandrel_vocrest_commands::user_paths::recordings_folder(); }

player::PlayBuffer render_play_buffer(player::PlayerShared& player, std::uint64_t revision, std::uint32_t output_rate) {
    zandrel_vocrest_engine::RenderInputs inputs;
    float master_db = 0.0f;
    {
        std::lock_guard lock(player.session_mutex);
        inputs = zandrel_vocrest_engine::render_inputs(player.session);
        master_db = player.session.transport.master_db;
    }
    const auto& document = inputs.document;
    const std::uint32_t project_rate = document.sample_rate;
    const auto audio = [&inputs](std::uint32_t id) -> zandrel_vocrest_model::SharedAudioBuffer {
        const auto found = inputs.audio.find(id);
        return found == inputs.audio.end() ? nullptr : found->second;
    };
    auto rendered = zandrel_vocrest_render::render_document(document, audio, std::nullopt, 2, inputs.config);
    const bool convert = output_rate != 0 && project_rate != 0 && output_rate != project_rate;
    if (convert) {
        const zandrel_vocrest_math::resample::Resampler resampler(project_rate, output_rate);
        for (auto& channel : rendered.channels) channel = resampler.process_parallel(channel, 1 << 16);
    }

    player::PlayBuffer buffer;
    buffer.rate = convert ? output_rate : project_rate;
    buffer.project_rate = project_rate;
    buffer.revision = revision;
    // The render is kept as it is, scaled in place: no second copy of a take-long render. A right
    // channel equal to the left (a mono take in the middle) is not kept at all.
    const float gain = master_db <= -200.0f ? 0.0f : std::pow(10.0f, master_db / 20.0f);
    auto& channels = rendered.channels;
    if (channels.size() > 2) channels.resize(2);
    if (channels.size() == 2) {
        channels[1].resize(channels[0].size(), 0.0f);
        if (channels[1] == channels[0]) channels.pop_back();
    }
    if (gain != 1.0f)
        for (auto& channel : channels)
            for (float& sample : channel) sample *= gain;
    buffer.channels = std::move(channels);
    if (!document.time_signatures.changes.empty()) {
        for (const auto& [position, accent] : zandrel_vocrest_commands::cmd_tempo::click_positions(document))
            buffer.clicks.push_back({scaled(position, buffer.rate, project_rate), accent});
    }
    return buffer;
}

Result<fs::path> write_recording(player::PlayerShared& player, const zandrel_vocrest_engine::transfer::TakeBuffer& take,
                                 const fs::path& folder, std::uint32_t rate) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(error.message());
    auto path = claim_name(folder);
    if (!path) return fail(path.error());

    if (auto written = zandrel_vocrest_engine::transfer::save_take(take, rate, *path); !written) {
        fs::remove(*path, error);
        return fail(std::move(written).error());
    }

    {
        std::lock_guard lock(player.session_mutex);
        // The first source of a document sets the document's rate: its position is then
        // counted at the recording's rate.
        const auto& document = player.session.document;
        const std::int64_t position =
            document.sources.empty() ? scaled(take.start, rate, document.sample_rate) : take.start;
        auto imported = zandrel_vocrest_commands::registry::execute(
            player.session, "source.import", Value::object({{"path", path->string()}, {"position", position}}));
        if (!imported) return fail(imported.error().text());
    }
    player.raise_revision();
    return *path;
}

void step(Worker& worker) {
    player::PlayerShared& player = *worker.player;
    worker.recorder.stock(2, 2);
    while (auto take = worker.recorder.take_finished()) {
        std::uint32_t rate = player.input_rate.load(std::memory_order_relaxed);
        if (rate == 0) rate = static_cast<std::uint32_t>(player.sample_rate.load(std::memory_order_relaxed));
        if (auto written = write_recording(player, *take, worker.recordings, rate); !written) report(written.error().text());
    }
    if (const std::uint64_t lost = worker.recorder.take_lost_count(); lost > 0)
        report(std::to_string(lost) + " takes were lost (the worker fell behind)");
    copy_transport(player);

    const std::uint32_t output_rate = player.output_rate.load(std::memory_order_relaxed);
    zandrel_vocrest_engine::render_pending(
        player.monitor,
        [&player] {
            std::lock_guard lock(player.session_mutex);
            return zandrel_vocrest_engine::render_inputs(player.session);
        },
        output_rate);

    const std::uint64_t revision = player.revision.load(std::memory_order_acquire);
    if (revision != worker.rendered_revision || output_rate != worker.rendered_rate) {
        player.buffer.publish(render_play_buffer(player, revision, output_rate));
        worker.rendered_revision = revision;
        worker.rendered_rate = output_rate;
    }
}

bool spawn(Worker worker) {
    try {
        std::thread thread([state = std::move(worker)]() mutable {
            zandrel_vocrest_engine::run_steps(thread_name, state.player->quit, interval, [&state] { step(state); });
            state.player->worker_ended.store(true, std::memory_order_release);
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace zandrel_vocrest_standalone::worker
