// SwiftF0: piece splitting with context, the fixed pitch range and the silence gate.

#include "zandrel_vocrest_nn/swiftf0.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "zandrel_vocrest_math/mapped_pages.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_nn/model_file.h"
#include "common/network.h"
#include "onnx/tensor_budget.h"

namespace zandrel_vocrest_nn::swiftf0 {

using zandrel_vocrest_math::fail;

namespace {

constexpr std::size_t resample_block = 65536;   // output samples per parallel block
constexpr std::size_t kept_resamplers = 4;      // input rates whose resampler stays built

// The resampler to 16 kHz from `rate_hz`, built once per rate: its kernel table and phase
// weights take longer to make than a minute of audio takes to convert, and every piece of
// every pass (the octave pass's shifted rate included) reads the same ones. The few most
// recently used rates are kept; a resampler is read-only once built, so pieces on several
// threads share one.
std::shared_ptr<const zandrel_vocrest_math::resample::Resampler> resampler_from(std::uint32_t rate_hz) {
    using zandrel_vocrest_math::resample::Resampler;
    // Never destroyed: a thread still converting while the process exits finds them whole.
    static std::mutex& lock = *new std::mutex;
    static auto& kept = *new std::vector<std::shared_ptr<const Resampler>>;   // most recently used last
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = std::find_if(kept.begin(), kept.end(),
                                    [rate_hz](const auto& r) { return r->input_rate() == rate_hz; });
    if (found != kept.end()) {
        std::rotate(found, found + 1, kept.end());
        return kept.back();
    }
    const zandrel_vocrest_math::resample::ResamplerConfig config{32, 512, 8.6, 0.95};
    auto made = std::make_shared<const Resampler>(rate_hz, sample_rate_hz, config);
    if (kept.size() == kept_resamplers) kept.erase(kept.begin());
    kept.push_back(made);
    return made;
}

// The tensors a run of a whole piece holds at its peak: the 16- and 32-channel planes of the
// embedded network's spectrogram (132 bins by the piece's frames with their context), live
// together while the wider one is computed.
constexpr std::size_t piece_tensor_bytes =
    (piece_frames + left_context_frames + right_context_samples / hop_samples) * 132 * (16 + 32) * sizeof(float);

}  // namespace

std::size_t pieces_side_by_side() {
    return std::max<std::size_t>(onnx::TensorBudget::process().capacity() / piece_tensor_bytes, 1);
}

std::vector<float> to_16k(std::span<const float> samples, std::uint32_t rate_hz) {
    // A piece of a long source is read once here: its pages are dropped as soon as it is
    // copied (the conversion drops them behind its blocks itself).
    if (rate_hz == sample_rate_hz) {
        std::vector<float> copy(samples.begin(), samples.end());
        zandrel_vocrest_math::mapped_pages::release(samples);
        return copy;
    }
    // The same values as `process`, in blocks on the compute pool.
    return resampler_from(rate_hz)->process_parallel(samples, resample_block);
}

std::filesystem::path default_model_path() {
    return find_model_file({"", "swiftf0/model.onnx"}, false);
}

Result<SwiftF0> SwiftF0::embedded() {
    auto model = common::load_embedded(EMBEDDED_MODEL, "embedded SwiftF0 model: ");
    if (!model) return fail(model.error());
    return SwiftF0(std::move(*model));
}

Result<SwiftF0> SwiftF0::load(const std::filesystem::path& path) {
    auto model = common::load_file(path);
    if (!model) return fail(model.error());
    return SwiftF0(std::move(*model));
}

Result<std::optional<PitchTrack>> SwiftF0::detect_with_progress(std::span<const float> audio,
                                                                const ProgressFn& progress,
                                                                std::size_t frames_wanted) const {
    const std::size_t length = audio.size();
    const std::size_t whole_frames = length / hop_samples;
    const std::size_t n = std::max<std::size_t>(1, whole_frames);
    // The end of the last piece that runs: every piece that starts before the wanted frames.
    // The pieces' inputs do not depend on it, so neither do the frames they give.
    const std::size_t wanted = std::max<std::size_t>(frames_wanted, 1);
    const std::size_t last_end = wanted < n ? std::min(n, (wanted + piece_frames - 1) / piece_frames * piece_frames) : n;
    PitchTrack track;
    track.pitch.reserve(n);
    track.confidence.reserve(n);
    const float fmin = fmin_hz, fmax = fmax_hz;
    const common::NamedOutput outputs[] = {{"pitch", "no pitch output"}, {"confidence", "no confidence output"}};
    const onnx::Model::KeepMemory keep(model_);   // the next piece reuses this one's tensors
    for (std::size_t s = 0;; s += piece_frames) {
        const std::size_t e = std::min(n, s + piece_frames);
        const std::size_t first_frame = s > left_context_frames ? s - left_context_frames : 0;
        const std::size_t a = hop_samples * first_frame;
        const bool more = s + piece_frames < whole_frames;
        std::size_t b = length;
        if (more && hop_samples * e + right_context_samples <= length) b = hop_samples * e + right_context_samples;
        const common::NamedInput inputs[] = {
            {"audio", {audio.subspan(a, b - a), {1, static_cast<std::int64_t>(b - a)}}},
            {"fmin", {std::span<const float>(&fmin, 1), {}}},
            {"fmax", {std::span<const float>(&fmax, 1), {}}},
        };
        auto out = common::run(model_, inputs, outputs);
        if (!out) return fail(out.error());
        const auto& pitch = (*out)[0].values;
        const auto& confidence = (*out)[1].values;
        if (confidence.size() < pitch.size())
            return fail("network returned " + std::to_string(confidence.size()) + " confidence values for " +
                        std::to_string(pitch.size()) + " pitch values");
        for (std::size_t k = s - first_frame; k < e - first_frame && k < pitch.size(); ++k) {
            track.pitch.push_back(pitch[k]);
            track.confidence.push_back(confidence[k]);
        }
        if (!progress(static_cast<float>(e) / static_cast<float>(last_end))) return std::optional<PitchTrack>{};
        if (!more || e >= last_end) break;
    }
    // Silence gate: frames whose samples all stay below the threshold have no confidence.
    for (std::size_t i = 0; i < track.confidence.size(); ++i) {
        const std::size_t begin = std::min(length, hop_samples * i);
        const std::size_t end = std::min(length, begin + hop_samples);
        float peak = 0.0f;
        for (std::size_t j = begin; j < end; ++j) peak = zandrel_vocrest_math::numeric::nan_max(peak, std::fabs(audio[j]));
        if (begin == end || peak < silence_threshold) track.confidence[i] = 0.0f;
    }
    return std::optional<PitchTrack>(std::move(track));
}

Result<PitchTrack> SwiftF0::detect(std::span<const float> audio) const {
    auto r = detect_with_progress(audio, [](float) { return true; });
    if (!r) return fail(r.error());
    return std::move(**r);
}

}  // namespace zandrel_vocrest_nn::swiftf0
