/*
 * Runs one plug-in instance between the host's calls and the engine's shared state. Audio goes one
 * of three ways in `process`: rendered by a bound document, passed from input to output, or
 * through the engine's processor. Edits come back the other way: the listener set in the
 * constructor raises a flag and calls the binding's notice, until `stop` takes it off. `start`
 * works once and not after `stop`, which the destructor runs before it lets the document go.
 * Separate mutexes guard starting, binding, usage and the notice; `process` takes none and reads
 * the document through an atomic pointer.
 */
#include "zandrel_vocrest_plugin/instance.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "zandrel_vocrest_engine/plugin_state.h"
#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_engine/worker.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_telemetry/telemetry.h"

namespace zandrel_vocrest_plugin {

namespace {

std::string address_of(const void* object) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

}  // namespace

EditorSize fitted_editor_size(EditorSize size) noexcept {
    // Each side is raised on its own, so the proportions may change: 300 x 500 becomes 400 x 500.
    return EditorSize{std::max(size.width, least_editor_size.width), std::max(size.height, least_editor_size.height)};
}

Instance::Instance(FrontEnd kind, const DocumentBinder* documents, library::TraceSink trace,
                   zandrel_vocrest_engine::Instance engine)
    : kind_(kind),
      documents_(documents),
      trace_(trace),
      shared_(std::move(engine.shared)),
      processor_(std::move(engine.processor)),
      silent_(min_scratch, 0.0f),
      copy_first_(min_scratch, 0.0f),
      copy_second_(min_scratch, 0.0f),
      recorder_(processor_.take_recorder_worker()) {
    // The listener holds a bare `this`, which is why `stop` has to replace it before the instance
    // goes.
    shared_->set_edit_listener([this] {
        // Set before the notice is called, so that a `take_edit` made from within the notice
        // already finds the edit.
        edit_unseen_.store(true, std::memory_order_release);
        std::function<void()> notice;
        {
            std::lock_guard lock(notice_mutex_);
            // Copied under the lock and called after it: a notice may then call `set_edit_notice`
            // without a deadlock, and a slow one holds up nobody who sets another.
            notice = notice_;
        }
        if (notice) notice();
    });
}

std::unique_ptr<Instance> Instance::create(FrontEnd kind, const DocumentBinder* documents,
                                           library::TraceSink trace) noexcept {
    try {
        auto engine = zandrel_vocrest_engine::create_instance(zandrel_vocrest_commands::Session::default_sample_rate);
        if (!engine) return nullptr;
        // The constructor is private, so `std::make_unique` cannot reach it.
        return std::unique_ptr<Instance>(new Instance(kind, documents, trace, std::move(*engine)));
    } catch (const std::exception& error) {
        if (trace != nullptr) trace("plugin not created: " + zandrel_vocrest_engine::exception_text(error));
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

Instance::~Instance() {
    try {
        stop();
        std::shared_ptr<zandrel_vocrest_telemetry::Telemetry> usage;
        {
            std::lock_guard lock(usage_mutex_);
            usage = std::move(usage_);
        }
        // Cleared before the document is destroyed, so that `bound()` does not hand out a pointer
        // to a dead object.
        bound_.store(nullptr, std::memory_order_release);
        owned_document_.reset();
        if (usage) usage->instance_destroyed();
    } catch (...) {
    }
}

void Instance::stop() noexcept {
    try {
        // From here on no edit reaches the host: a view or a window may outlive the instance.
        shared_->set_edit_listener({});
        // Raised before `start_mutex_` is taken: a `start` that gets the lock later sees the flag
        // and returns, and one that had it earlier has left its threads in the members for the
        // lines below.
        shared_->stop.store(true, std::memory_order_release);
        std::optional<std::thread> worker;
        std::optional<zandrel_vocrest_commands::instance::Serving> server;
        {
            std::lock_guard lock(start_mutex_);
            worker = std::move(worker_);
            // A moved-from optional still holds a value; without the reset `started()` would go on
            // answering true.
            worker_.reset();
            server = std::move(server_);
            server_.reset();
        }
        // Joined outside the lock, so that `started` and `serving` do not wait for the threads to
        // end. A second `stop`, as from the destructor, finds both optionals empty and joins
        // nothing.
        if (worker && worker->joinable()) worker->join();
        if (server) {
            const std::string kind(zandrel_vocrest_math::front_end::name(kind_));
            traced(kind + " drop: joining the command channel");
            std::move(*server).join();
            traced(kind + " drop: command channel joined");
        }
    } catch (...) {
    }
}

void Instance::traced(std::string_view line) const noexcept {
    if (trace_ != nullptr) trace_(line);
}

void Instance::start() {
    std::lock_guard lock(start_mutex_);
    // An empty `recorder_` means that an earlier call has started already; it is what makes a
    // repeated `start` do nothing.
    if (!recorder_ || shared_->stop.load(std::memory_order_acquire)) return;
    auto recorder = std::move(*recorder_);
    recorder_.reset();
    zandrel_vocrest_engine::worker::WorkerConfig config;
    config.take_channels = 2;
    config.spare_takes = 2;
    config.replace_margin = 0.25;
    config.interval = std::chrono::milliseconds(20);
    worker_ = zandrel_vocrest_engine::worker::spawn(shared_, std::move(recorder), config);
    server_.reset();
    server_ = zandrel_vocrest_engine::serve_commands(shared_, kind_);
}

bool Instance::started() {
    std::lock_guard lock(start_mutex_);
    return worker_.has_value();
}

bool Instance::serving() {
    std::lock_guard lock(start_mutex_);
    return server_.has_value();
}

void Instance::join_usage() noexcept {
    try {
        std::lock_guard lock(usage_mutex_);
        if (!usage_) usage_ = library::start_usage(kind_);
    } catch (...) {
    }
}

void Instance::prepare(double rate, std::size_t max_frames) {
    // A longest block of 512 gives 8192 samples, one of 16384 gives 16384.
    const std::size_t length = std::max(max_frames, min_scratch);
    std::vector<float> silent(length, 0.0f), first(length, 0.0f), second(length, 0.0f);
    silent_ = std::move(silent);
    copy_first_ = std::move(first);
    copy_second_ = std::move(second);
    host_rate_ = rate;
    shared_->host_rate.store(zandrel_vocrest_math::numeric::saturating_cast<std::uint64_t>(rate), std::memory_order_release);
    // A document bound later gets the rate from `bind_document`, so preparing and binding may come
    // in either order.
    if (BoundDocument* document = bound()) document->set_host_rate(rate);
}

void Instance::process(const Block& block) noexcept {
    const std::size_t frames = block.frames;
    if (frames == 0 || block.outputs.empty()) return;
    const auto& t = block.transport;

    // Loaded once, so the whole block goes by one answer even if a binding is made meanwhile.
    if (BoundDocument* document = bound()) {
        if (document->renders_playback()) {
            document->render(block.outputs, frames, t.position, t.playing || t.offline, host_rate_);
            return;
        }
        for (std::size_t c = 0; c < block.outputs.size(); ++c) {
            float* out = block.outputs[c];
            if (out == nullptr) continue;
            // With one input and two outputs, output 1 takes input min(1, 0) = 0, so mono reaches
            // both sides. The empty case is settled first because `size() - 1` would wrap around.
            const float* in = block.inputs.empty() ? nullptr : block.inputs[std::min(c, block.inputs.size() - 1)];
            if (in == nullptr) std::fill_n(out, frames, 0.0f);
            else if (in != out) std::copy_n(in, frames, out);
        }
        return;
    }

    std::array<std::span<float>, 2> outputs;
    std::size_t output_count = 0;
    for (std::size_t c = 0; c < std::min<std::size_t>(block.outputs.size(), 2); ++c) {
        // A null channel ends the list here, while the bound path above skips it and goes on.
        if (block.outputs[c] == nullptr) break;
        outputs[output_count++] = std::span<float>(block.outputs[c], frames);
    }
    if (output_count == 0) return;

    std::array<std::span<const float>, 2> inputs;
    std::size_t input_count = 0;
    std::vector<float>* copies[2] = {&copy_first_, &copy_second_};
    for (std::size_t c = 0; c < std::min<std::size_t>(block.inputs.size(), 2); ++c) {
        const float* channel = block.inputs[c];
        if (channel == nullptr) break;
        // A host may hand the same buffer as input and output: the processor reads a copy.
        const bool in_place = std::any_of(outputs.begin(), outputs.begin() + output_count,
                                          [&](std::span<float> out) { return out.data() == channel; });
        std::vector<float>& copy = *copies[c];
        // The copy never grows here, since that would allocate on the audio thread; a block longer
        // than the scratch keeps the host's own buffer.
        if (in_place && frames <= copy.size()) {
            std::copy_n(channel, frames, copy.begin());
            channel = copy.data();
        }
        inputs[input_count++] = std::span<const float>(channel, frames);
    }
    if (input_count == 0) {
        // Cut to the buffer's length: at 10000 frames and a scratch of 8192 the silent input is
        // 8192 samples long.
        inputs[0] = std::span<const float>(silent_.data(), std::min(frames, silent_.size()));
        input_count = 1;
    }
    processor_.process(std::span(inputs.data(), input_count), std::span(outputs.data(), output_count), t);
}

zandrel_vocrest_math::Result<std::vector<std::uint8_t>> Instance::save_state() {
    return zandrel_vocrest_engine::save_state(*shared_);
}

zandrel_vocrest_math::Result<void> Instance::load_state(std::span<const std::uint8_t> bytes) {
    return zandrel_vocrest_engine::load_state(*shared_, bytes);
}

void Instance::set_host_track_name(std::string_view name) noexcept { shared_->set_host_track_name(name); }

// The lock lasts to the end of the expression, so the name is copied out while it is held.
std::string Instance::host_track_name() const { return *shared_->host_track_name.lock(); }

EditorSize Instance::set_editor_size(EditorSize size) noexcept {
    editor_size_ = fitted_editor_size(size);
    return editor_size_;
}

const void* Instance::bind_document(void* controller, std::int32_t roles) noexcept {
    try {
        std::lock_guard lock(bind_mutex_);
        if (bound() != nullptr) {
            traced("plugin " + address_of(this) + " is bound already");
            return nullptr;
        }
        std::unique_ptr<BoundDocument> document = documents_ != nullptr ? documents_->bind(controller, roles) : nullptr;
        if (!document) {
            traced("plugin " + address_of(this) + " made no ARA extension");
            return nullptr;
        }
        // Rate and ownership are settled before the pointer is published: the release store pairs
        // with the acquire load in `bound()`, so the audio thread sees the document with its rate
        // set.
        document->set_host_rate(host_rate_);
        owned_document_ = std::move(document);
        bound_.store(owned_document_.get(), std::memory_order_release);
        return owned_document_->host_record();
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<EditedDocument> Instance::edited_document() const {
    BoundDocument* document = bound();
    return document != nullptr ? document->edited_document() : nullptr;
}

void Instance::set_edit_notice(std::function<void()> notice) {
    std::lock_guard lock(notice_mutex_);
    notice_ = std::move(notice);
}

void Instance::trace_activation(std::string_view word) noexcept {
    try {
        // One snapshot serves both the range count and `rendered_revision`, so these two belong
        // together; the other counters are loaded one by one and may move on between reads.
        const auto rendered = shared_->rendered.snapshot();
        std::size_t ranges = 0;
        for (const auto& source : rendered->sources) ranges += source.ranges.size();
        const auto& s = *shared_;
        traced("plugin " + address_of(this) + " " + std::string(word) + " blocks=" + std::to_string(s.blocks.load()) +
               " playing_blocks=" + std::to_string(s.playing_blocks.load()) + " ranges=" + std::to_string(ranges) +
               " last_position=" + std::to_string(s.host_position.load()) +
               " rendered_samples=" + std::to_string(s.rendered_samples.load()) + " misses=" + std::to_string(s.misses.load()) +
               " revision=" + std::to_string(s.revision.load()) + " rendered_revision=" + std::to_string(rendered->revision));
        if (BoundDocument* document = bound()) document->trace_stats(word);
        else if (documents_ != nullptr) documents_->trace_unbound(this, word);
    } catch (...) {
    }
}

}  // namespace zandrel_vocrest_plugin
