#include "zandrel_vocrest_standalone/worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <algorithm>
#include <set>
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

PlayGrid play_grid(std::uint32_t project_rate, std::uint32_t output_rate, std::int64_t length, bool windowed,
                   const zandrel_vocrest_math::resample::Resampler* conversion) {
    PlayGrid grid;
    grid.project_rate = std::max<std::uint32_t>(project_rate, 1);
    const bool convert = output_rate != 0 && project_rate != 0 && output_rate != project_rate;
    grid.rate = convert ? output_rate : grid.project_rate;
    // One step of the grid: the fewest project samples that convert to a whole number of frames.
    const std::uint32_t common = std::gcd(grid.project_rate, grid.rate);
    const std::int64_t step_in = grid.project_rate / common;
    const std::int64_t step_out = grid.rate / common;
    length = std::max<std::int64_t>(length, 0);
    grid.length = convert ? numeric::round_to<std::int64_t>(static_cast<double>(length) * grid.rate / grid.project_rate) : length;
    const std::int64_t steps =
        windowed ? std::max<std::int64_t>(numeric::round_to<std::int64_t>(play_window_seconds * grid.rate / static_cast<double>(step_out)), 1)
                 : std::max<std::int64_t>((grid.length + step_out - 1) / step_out, 1);
    grid.window_out = steps * step_out;
    grid.window_in = steps * step_in;
    if (convert && conversion != nullptr) {
        // The conversion's kernel reaches its half-width (in input samples) to each side.
        const auto reach = static_cast<std::int64_t>(conversion->kernel().half_width) * 2 + 16;
        grid.pad_in = (reach + step_in - 1) / step_in * step_in;
    }
    return grid;
}

void PlayCheckpoints::keep_for(const zandrel_vocrest_engine::RenderInputs& next) {
    const auto& document = next.document;
    if (inputs && inputs->document == document && inputs->config == next.config && inputs->audio == next.audio) return;
    bool carried = inputs && inputs->config == next.config && inputs->audio == next.audio &&
                   inputs->document.sources.size() == document.sources.size();
    if (carried) {
        // What may differ: the notes (each region compares what its render reads of them).
        auto& was = inputs->document;
        for (std::size_t i = 0; i < was.sources.size(); ++i) was.sources[i].notes = document.sources[i].notes;
        was.selection = document.selection;
        was.last_selection = document.last_selection;
        was.next_note_id = document.next_note_id;
        carried = was == document;
    }
    if (!carried) {
        // What planning found in a source's audio checks itself against what it was found from
        // (and against the audio): only the walk's checkpoints go. It stays only for a source a
        // track of `next` still plays with that track's formant, so that sources removed and
        // formants passed through (a drag) leave nothing behind.
        std::set<std::pair<std::uint32_t, float>> played;
        for (const auto& track : document.tracks)
            for (const auto& clip : track.clips) played.insert({clip.source, track.formant_cents});
        std::erase_if(store.sources, [&](const auto& entry) { return !played.contains(entry.first); });
        for (auto& [key, source] : store.sources) {
            zandrel_vocrest_render::KeptPlanning planning = std::move(source.planning);
            source = {};
            source.planning = std::move(planning);
        }
    }
    inputs = next;
}

std::vector<player::SharedWindow> render_play_windows(const zandrel_vocrest_engine::RenderInputs& inputs, float master_db,
                                                      const PlayGrid& grid, std::int64_t first, std::int64_t last,
                                                      const zandrel_vocrest_math::resample::Resampler* resampler,
                                                      std::uint64_t revision, PlayCheckpoints* checkpoints) {
    std::vector<player::SharedWindow> made;
    last = std::min(last, grid.windows());
    if (first >= last) return made;
    const auto& document = inputs.document;
    const auto audio = [&inputs](std::uint32_t id) -> zandrel_vocrest_model::SharedAudioBuffer {
        const auto found = inputs.audio.find(id);
        return found == inputs.audio.end() ? nullptr : found->second;
    };
    const bool convert = grid.rate != grid.project_rate && resampler != nullptr;
    // Project samples [from, to): the windows' own and the conversion's pad on each side.
    const std::int64_t from = std::max<std::int64_t>(first * grid.window_in - grid.pad_in, 0);
    const std::int64_t to = last * grid.window_in + grid.pad_in;
    if (checkpoints != nullptr) checkpoints->keep_for(inputs);
    std::vector<zandrel_vocrest_model::ChannelSamples> rendered;
    (void)zandrel_vocrest_render::render_document_windows(
        document, audio, zandrel_vocrest_model::SampleSpan{from, to}, 2, inputs.config,
        zandrel_vocrest_render::default_engines(),
        [&rendered](zandrel_vocrest_model::AudioBuffer& window, std::int64_t, std::int64_t total) {
            if (rendered.empty()) {
                rendered.resize(window.channels.size());
                for (auto& channel : rendered) channel.reserve(static_cast<std::size_t>(total));
            }
            for (std::size_t c = 0; c < rendered.size() && c < window.channels.size(); ++c)
                rendered[c].insert(rendered[c].end(), window.channels[c].begin(), window.channels[c].end());
        },
        grid.window_in, checkpoints != nullptr ? &checkpoints->store : nullptr);
    if (rendered.size() > 2) rendered.resize(2);

    // Buffer frames [out_from, out_to), read from the render at `offset`.
    const std::int64_t out_from = first * grid.window_out;
    const std::int64_t out_to = std::min(last * grid.window_out, grid.length);
    const float gain = master_db <= -200.0f ? 0.0f : std::pow(10.0f, master_db / 20.0f);
    std::vector<std::vector<float>> frames(rendered.size(), std::vector<float>(static_cast<std::size_t>(out_to - out_from), 0.0f));
    for (std::size_t c = 0; c < rendered.size(); ++c) {
        const std::span<const float> input(rendered[c].data(), rendered[c].size());
        if (convert) {
            // The render's first sample converts to buffer frame from * rate / project rate exactly.
            const std::int64_t step_in = grid.project_rate / std::gcd(grid.project_rate, grid.rate);
            const std::int64_t step_out = grid.rate / std::gcd(grid.project_rate, grid.rate);
            const std::int64_t first_frame = out_from - from / step_in * step_out;
            resampler->process_range(input, static_cast<std::size_t>(first_frame),
                                     static_cast<std::size_t>(first_frame + (out_to - out_from)), frames[c]);
        } else {
            const std::int64_t offset = out_from - from;
            const std::int64_t count = std::clamp<std::int64_t>(static_cast<std::int64_t>(input.size()) - offset, 0, out_to - out_from);
            std::copy_n(input.begin() + offset, count, frames[c].begin());
        }
        if (gain != 1.0f)
            for (float& sample : frames[c]) sample *= gain;
    }
    if (frames.empty()) frames.emplace_back(static_cast<std::size_t>(out_to - out_from), 0.0f);
    for (std::int64_t w = first; w < last; ++w) {
        auto window = std::make_shared<player::PlayWindow>();
        window->start = w * grid.window_out;
        window->revision = revision;
        const std::int64_t a = window->start - out_from;
        const std::int64_t b = std::min(window->start + grid.window_out, out_to) - out_from;
        for (const auto& channel : frames)
            window->channels.emplace_back(std::span<const float>(channel.data() + a, static_cast<std::size_t>(b - a)));
        if (window->channels.size() == 2 && window->channels[1] == window->channels[0]) window->channels.pop_back();
        made.push_back(std::move(window));
    }
    return made;
}

namespace {

// Whether the document renders in windows: no source shaped by the sound editor, whose
// shaping measures its whole output.
bool renders_in_windows(const zandrel_vocrest_model::Document& document) {
    return std::all_of(document.sources.begin(), document.sources.end(),
                       [](const auto& source) { return source.sound.is_identity(); });
}

// Buffer frames of `seconds` on `grid`.
std::int64_t frames_of(const PlayGrid& grid, double seconds) {
    return numeric::saturating_cast<std::int64_t>(seconds * grid.rate);
}

// The grid window holding buffer frame `frame`, held to the grid.
std::int64_t window_of(const PlayGrid& grid, std::int64_t frame) {
    return std::clamp<std::int64_t>(frame / grid.window_out, 0, std::max<std::int64_t>(grid.windows() - 1, 0));
}

// The cycle in buffer frames [start, end) while it is on.
std::optional<zandrel_vocrest_model::SampleSpan> cycle_frames(const PlayGrid& grid) {
    const std::int64_t cycle_start = player::CYCLE_START.load(std::memory_order_relaxed);
    const std::int64_t cycle_end = player::CYCLE_END.load(std::memory_order_relaxed);
    if (!player::CYCLE_ON.load(std::memory_order_relaxed) || cycle_start >= cycle_end) return std::nullopt;
    const std::int64_t start = scaled(cycle_start, grid.rate, grid.project_rate);
    const std::int64_t end = scaled(cycle_end, grid.rate, grid.project_rate);
    if (start >= end) return std::nullopt;
    return zandrel_vocrest_model::SampleSpan{start, end};
}

// Where the output goes on from a playhead at `playhead`: while cycling, one at or past the
// cycle's end plays its start next.
std::int64_t played_from(const std::optional<zandrel_vocrest_model::SampleSpan>& cycle, std::int64_t playhead) {
    return cycle && playhead >= cycle->end ? cycle->start : playhead;
}

// The grid windows the play buffer wants now, nearest first: the one under the playhead, those
// ahead of it, those after the cycle start while cycling, then those behind it. While cycling
// the playhead wraps at the end, so nothing after the end is wanted ahead of it, nor anything
// before the start behind a playhead inside the cycle.
std::vector<std::int64_t> wanted_windows(const PlayGrid& grid, std::int64_t position) {
    const std::int64_t count = grid.windows();
    const auto cycle = cycle_frames(grid);
    const std::int64_t playhead = played_from(cycle, position);
    const std::int64_t here = window_of(grid, playhead);
    std::vector<std::int64_t> wanted;
    const auto add = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t w = std::max<std::int64_t>(from, 0); w < std::min(to, count); ++w)
            if (std::find(wanted.begin(), wanted.end(), w) == wanted.end()) wanted.push_back(w);
    };
    std::int64_t ahead = playhead + frames_of(grid, play_ahead_seconds);
    if (cycle) ahead = std::min(ahead, cycle->end - 1);
    add(here, ahead / grid.window_out + 1);
    if (cycle) {
        const std::int64_t end = std::min(cycle->end, cycle->start + frames_of(grid, play_cycle_seconds));
        add(cycle->start / grid.window_out, (end - 1) / grid.window_out + 1);
    }
    std::int64_t behind = playhead - frames_of(grid, play_behind_seconds);
    if (cycle && cycle->start <= playhead && playhead < cycle->end) behind = std::max(behind, cycle->start);
    add(behind / grid.window_out, here);
    return wanted;
}

// The windows [first, last) rendered first when the one under the playhead is missing: those
// it plays while such a render runs (`reach` frames: as long as the last one took), following
// the cycle's wrap, so that the edit is heard where the playhead is once the render is out. A
// short cycle is rendered whole; otherwise the span ends at the window the playhead is in at
// the end of `reach` and holds at most `play_batch_windows`.
std::pair<std::int64_t, std::int64_t> urgent_span(const PlayGrid& grid, std::int64_t position, std::int64_t reach) {
    const auto cycle = cycle_frames(grid);
    const std::int64_t playhead = played_from(cycle, position);
    const std::int64_t here = window_of(grid, playhead);
    reach = std::clamp<std::int64_t>(reach, 0, frames_of(grid, play_ahead_seconds));
    if (cycle && playhead + reach >= cycle->end) {
        const std::int64_t first = window_of(grid, cycle->start);
        const std::int64_t last = window_of(grid, cycle->end - 1) + 1;
        const std::int64_t from = std::min(here, first);
        if (last - from <= play_batch_windows) return {from, last};
        const std::int64_t at = cycle->start + (playhead + reach - cycle->end) % (cycle->end - cycle->start);
        const std::int64_t end = window_of(grid, at) + 1;
        return {std::max(first, end - play_batch_windows), end};
    }
    const std::int64_t end = window_of(grid, playhead + reach) + 1;
    return {std::max(here, end - play_batch_windows), end};
}

}  // namespace

bool update_play_buffer(Worker& worker) {
    player::PlayerShared& player = *worker.player;
    const std::uint64_t revision = player.revision.load(std::memory_order_acquire);
    const std::uint32_t output_rate = player.output_rate.load(std::memory_order_relaxed);
    const bool fresh = revision != worker.rendered_revision || output_rate != worker.rendered_rate;

    // What is held, and what is wanted around the playhead.
    const PlayGrid& held_grid = worker.grid;
    std::optional<zandrel_vocrest_engine::RenderInputs> inputs;
    float master_db = 0.0f;
    const auto copy_inputs = [&] {
        std::lock_guard lock(player.session_mutex);
        inputs = zandrel_vocrest_engine::render_inputs(player.session);
        master_db = player.session.transport.master_db;
    };
    PlayGrid grid = held_grid;
    // Whether the window under the playhead was held before this pass, at whatever revision:
    // a render of one that was not (the playhead jumped, maybe as the revision changed) walks
    // from wherever it can in a long region.
    const auto was_held = [&](std::int64_t w) {
        return std::any_of(worker.published.windows.begin(), worker.published.windows.end(),
                           [&](const player::SharedWindow& window) { return window->start == w * held_grid.window_out; });
    };
    if (fresh) {
        copy_inputs();
        const auto& document = inputs->document;
        const std::uint32_t project_rate = std::max<std::uint32_t>(document.sample_rate, 1);
        const bool convert = output_rate != 0 && output_rate != project_rate;
        if (convert && (!worker.resampler || worker.resampler->input_rate() != project_rate ||
                        worker.resampler->output_rate() != output_rate))
            worker.resampler = std::make_shared<const zandrel_vocrest_math::resample::Resampler>(project_rate, output_rate);
        grid = play_grid(document.sample_rate, output_rate, document.length(), renders_in_windows(document),
                         convert ? worker.resampler.get() : nullptr);
    }
    const std::int64_t playhead = scaled(player.position.load(std::memory_order_relaxed), grid.rate, grid.project_rate);
    const std::vector<std::int64_t> wanted = wanted_windows(grid, playhead);

    if (!fresh) {
        // Nothing to let go and nothing missing: nothing to do (the buffer is not copied).
        const auto& windows = worker.published.windows;
        const bool all_wanted = std::all_of(windows.begin(), windows.end(), [&](const player::SharedWindow& window) {
            return std::find(wanted.begin(), wanted.end(), window->start / grid.window_out) != wanted.end();
        });
        const bool all_current = std::all_of(windows.begin(), windows.end(),
                                             [&](const player::SharedWindow& window) { return window->revision == revision; });
        if (all_wanted && all_current && windows.size() == wanted.size()) return false;
    }
    player::PlayBuffer next = worker.published;
    if (fresh) {
        // The windows of the revision before fade out where the output meets the new one, and
        // play on where no window of the new one is made yet (a drag's stream of revisions
        // never leaves the playhead in silence); at another rate they are of no use.
        if (output_rate == worker.rendered_rate && grid.window_out == held_grid.window_out) {
            next.replaced = next.windows;
        } else {
            next.replaced.clear();
            next.windows.clear();
        }
        next.revision = revision;
        next.rate = grid.rate;
        next.project_rate = grid.project_rate;
        next.length = grid.length;
        next.clicks.clear();
        const auto& document = inputs->document;
        if (!document.time_signatures.changes.empty()) {
            for (const auto& [position, accent] : zandrel_vocrest_commands::cmd_tempo::click_positions(document))
                next.clicks.push_back({scaled(position, grid.rate, grid.project_rate), accent});
        }
    }
    const auto held = [&next, &grid, revision](std::int64_t w) {
        return std::any_of(next.windows.begin(), next.windows.end(), [&](const player::SharedWindow& window) {
            return window->start == w * grid.window_out && window->revision == revision;
        });
    };
    const std::size_t before = next.windows.size();
    std::erase_if(next.windows, [&](const player::SharedWindow& window) {
        return std::find(wanted.begin(), wanted.end(), window->start / grid.window_out) == wanted.end();
    });
    bool changed = fresh || next.windows.size() != before;

    // The first missing window and those that follow it among the missing, up to a batch; the
    // window under the playhead, when missing, with those the playhead reaches while it renders.
    const auto missing = std::find_if(wanted.begin(), wanted.end(), [&](std::int64_t w) { return !held(w); });
    if (missing != wanted.end()) {
        std::int64_t first = *missing;
        std::int64_t last = first + 1;
        const bool urgent = first == wanted.front();
        const bool edited_under_playhead = urgent && fresh && grid.window_out == held_grid.window_out && was_held(first);
        if (urgent)
            std::tie(first, last) =
                urgent_span(grid, playhead, frames_of(grid, std::max(worker.urgent_seconds, play_urgent_least_seconds)));
        while (!urgent && last - first < play_batch_windows && last < grid.windows() && !held(last) &&
               std::find(wanted.begin(), wanted.end(), last) != wanted.end())
            ++last;
        if (!inputs) copy_inputs();
        const auto began = std::chrono::steady_clock::now();
        auto made = render_play_windows(*inputs, master_db, grid, first, last, worker.resampler.get(), revision,
                                        &worker.checkpoints);
        // Only an edit's render of the windows the playhead was playing tells how long the next
        // edit's will take: a window wanted because the playhead jumped (a walk from far back in
        // a long region) says nothing of that, even when the revision changed with the jump.
        if (edited_under_playhead)
            worker.urgent_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // A revision that came during the render makes it stale: the next pass starts over.
        if (!fresh && player.revision.load(std::memory_order_acquire) != revision) {
            if (changed) player.buffer.publish(worker.published = next);
            return changed;
        }
        // A made window takes the place of the older one at its start.
        std::erase_if(next.windows, [&](const player::SharedWindow& window) {
            return window->start >= first * grid.window_out && window->start < last * grid.window_out;
        });
        next.windows.insert(next.windows.end(), made.begin(), made.end());
        std::sort(next.windows.begin(), next.windows.end(),
                  [](const player::SharedWindow& a, const player::SharedWindow& b) { return a->start < b->start; });
        changed = true;
    }
    if (!changed) return false;
    worker.grid = grid;
    worker.rendered_revision = revision;
    worker.rendered_rate = output_rate;
    worker.published = next;
    player.buffer.publish(std::move(next));
    return true;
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

namespace {

// The output callback's timing since the last report, written on standard error when playing
// stops (kept only while ZANDREL_VOCREST_AUDIO_TIMING is set), and begun afresh.
void report_timing(player::PlayerShared& player) {
    auto& timing = player.timing;
    const std::uint64_t blocks = timing.blocks.exchange(0, std::memory_order_relaxed);
    if (blocks == 0) return;
    const std::string line = "zandrel-vocrest: output callback: " + std::to_string(blocks) + " blocks, " +
                             std::to_string(timing.slow.exchange(0, std::memory_order_relaxed)) +
                             " longer than their period, " + std::to_string(timing.late.exchange(0, std::memory_order_relaxed)) +
                             " begun over two periods after the one before; longest " +
                             std::to_string(timing.longest_ns.exchange(0, std::memory_order_relaxed) / 1000) +
                             " us, longest gap between starts " +
                             std::to_string(timing.longest_gap_ns.exchange(0, std::memory_order_relaxed) / 1000) + " us\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

void step(Worker& worker) {
    player::PlayerShared& player = *worker.player;
    const bool playing = player.playing.load(std::memory_order_relaxed);
    if (worker.was_playing && !playing) report_timing(player);
    worker.was_playing = playing;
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

    update_play_buffer(worker);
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
