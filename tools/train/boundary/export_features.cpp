// Developer tool for training the built-in tree ensembles: runs our own detection on a raw
// mono float32 file and writes the per-frame rows the ensembles see, or the note onsets and
// sibilant spans that detection finds with each boundary model.
//
//   zv_train_export features <audio.f32> <rate> <out.bin> [classic]
//       out.bin: u32 frames, u32 hop, u32 rate, then frames × 29 boundary rows, frames × 15
//       sibilant rows and frames × 37 classifier rows (float32, little-endian).
//   zv_train_export detect <audio.f32> <rate> <out.json> [classic]
//       onsets (samples) of melodic segmentation with each boundary model and with no scores,
//       and the sibilant spans of the edge rule and of the learned classifier, with the spans
//       the edge rule starts from (segmentation's) and every edge span it can confirm them with,
//       and every note of the whole run (onset, start, end, plausibility, peak level,
//       sibilant spans).
// With "classic" the frames come from the classic pitch tracker instead of the configured one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/frontend.h"
#include "zandrel_vocrest_analysis/onset_place.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_analysis/sibilant.h"
#include "zandrel_vocrest_analysis/sibilant_classifier.h"
#include "zandrel_vocrest_json/record.h"

namespace za = zandrel_vocrest_analysis;
namespace json = zandrel_vocrest_json;

namespace {

std::vector<float> read_raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

template <typename Row>
void write_rows(std::ofstream& out, const std::vector<Row>& rows) {
    for (const auto& r : rows) out.write(reinterpret_cast<const char*>(r.data()), sizeof(float) * r.size());
}

std::string spans_json(const std::vector<zandrel_vocrest_model::SampleSpan>& spans) {
    std::string s = "[";
    for (std::size_t i = 0; i < spans.size(); ++i)
        s += (i ? "," : "") + std::string("[") + std::to_string(spans[i].start) + "," + std::to_string(spans[i].end) + "]";
    return s + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "classic")) {
        std::cerr << "usage: zv_train_export features|detect <audio.f32> <rate> <out> [classic]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const auto samples = read_raw(argv[2]);
    const auto rate = static_cast<std::uint32_t>(std::stoul(argv[3]));
    za::DetectConfig config;
    config.defer_beats = true;
    if (argc == 6) config.tracker = za::Tracker::yin_viterbi;
    const auto params = za::default_params(zandrel_vocrest_model::Algorithm::melodic);
    za::DetectionRequest request{samples, rate, zandrel_vocrest_model::Algorithm::melodic, &params, 440.0, &config};
    std::uint64_t ids = 0;
    zandrel_vocrest_math::ProgressFn progress = [](float) { return true; };
    auto detection = za::detect(request, ids, progress);
    if (!detection) return 1;
    const auto& frames = detection->analysis.frames;
    const za::sibilant::SibilantConfig sib;

    if (mode == "features") {
        std::ofstream out(argv[4], std::ios::binary);
        const std::uint32_t head[3] = {static_cast<std::uint32_t>(frames.size()), frames.hop, frames.sample_rate};
        out.write(reinterpret_cast<const char*>(head), sizeof head);
        write_rows(out, za::boundary::features(frames, za::boundary::BoundaryConfig{}));
        write_rows(out, za::sibilant::features(frames, sib));
        const auto curve = za::sibilant::edge_curve(samples, rate, sib);
        write_rows(out, za::sibilant_classifier::classifier_features(frames, curve, {}, sib, 0.005));
        return 0;
    }

    std::string text = "{\"hop\":" + std::to_string(frames.hop) + ",\"rate\":" + std::to_string(frames.sample_rate);
    const std::pair<const char*, za::boundary::BoundaryConfig> presets[] = {
        {"base", za::boundary::BoundaryConfig::with_base_model()},
        {"envelope", za::boundary::BoundaryConfig::with_envelope_model()},
        {"large", za::boundary::BoundaryConfig::with_large_model()},
        {"consonant", za::boundary::BoundaryConfig::with_consonant_model()},
        {"large_envelope", za::boundary::BoundaryConfig::with_large_envelope_model()},
        {"default", za::boundary::BoundaryConfig::with_sequence_v3()},
        {"none", za::boundary::BoundaryConfig::with_large_envelope_model()},
    };
    std::vector<zandrel_vocrest_model::SampleSpan> segment_spans;
    for (const auto& [name, preset] : presets) {
        auto seg = config.segment;
        seg.boundary = json::to_value(preset);
        seg.precomputed_scores = std::make_shared<const std::vector<float>>(
            std::string(name) == "none" ? std::vector<float>(frames.size(), 0.0f) : za::boundary::scores(frames, preset));
        std::uint64_t id = 0;
        auto found = za::segment::melodic_notes(frames, {}, id, seg, 440.0);
        za::onset_place::place_onsets(found.notes, frames, seg.onsets, 440.0);
        if (std::string(name) == "default") segment_spans = found.sibilants;
        // Every note, and the plausible ones alone (plausibility above 0).
        for (const bool plausible_only : {false, true}) {
            text += ",\"" + std::string(name) + (plausible_only ? "_plausible" : "") + "\":[";
            bool first = true;
            for (const auto& note : found.notes) {
                if (plausible_only && !(note.analysed.plausibility > 0.0f)) continue;
                text += (first ? "" : ",") + std::to_string(note.onset());
                first = false;
            }
            text += "]";
        }
    }
    // The notes of the whole detection run (the shipped default end to end), every one and the
    // plausible ones.
    for (const bool plausible_only : {false, true}) {
        text += std::string(",\"pipeline") + (plausible_only ? "_plausible" : "") + "\":[";
        bool first = true;
        for (const auto& note : detection->notes) {
            if (plausible_only && !(note.analysed.plausibility > 0.0f)) continue;
            text += (first ? "" : ",") + std::to_string(note.onset());
            first = false;
        }
        text += "]";
    }
    // Every note of the run with its span, plausibility and peak frame level, and the loudest
    // frame of the recording, to see what the notes that match no true onset hold.
    text += ",\"pipeline_notes\":[";
    for (std::size_t i = 0; i < detection->notes.size(); ++i) {
        const auto& note = detection->notes[i];
        text += (i ? ",[" : "[") + std::to_string(note.onset()) + "," + std::to_string(note.span.start) + "," +
                std::to_string(note.span.end) + "," + std::to_string(note.analysed.plausibility) + "," +
                std::to_string(note.analysed.peak) + "," + std::to_string(note.analysed.sibilants.size()) + "]";
    }
    float loudest = 0.0f;
    for (const float level : frames.rms) loudest = std::max(loudest, level);
    text += "],\"loudest\":" + std::to_string(loudest);
    text += ",\"sib_rule\":" + spans_json(detection->analysis.sibilants);
    // What the edge rule starts from and what it sees: segmentation's own spans, and every edge
    // span of the curve (one input span over the whole signal, no breath test).
    text += ",\"sib_segment\":" + spans_json(segment_spans);
    {
        auto all = sib;
        all.breath_min_s = 1e300;
        const za::sibilant::Seconds whole{0.0, static_cast<double>(samples.size()) / rate};
        std::vector<zandrel_vocrest_model::SampleSpan> edges;
        const auto curve = za::sibilant::edge_curve(samples, rate, sib);
        for (const auto& e : za::sibilant::refine_spans(std::span(&whole, 1), curve, all))
            edges.push_back(za::sibilant::to_samples(e, rate));
        text += ",\"sib_edges\":" + spans_json(edges);
    }
    // Learned mode of segmentation: frames marked by the sibilant frame scores.
    {
        auto seg = config.segment;
        seg.sibilants = za::segment::SibilantMode::learned;
        seg.precomputed_sibilant_scores = std::make_shared<const std::vector<float>>(za::sibilant::scores(frames, sib));
        std::uint64_t id = 0;
        text += ",\"sib_frames\":" + spans_json(za::segment::melodic_notes(frames, {}, id, seg, 440.0).sibilants);
    }
    // The learned classifier with a front-end output of log-mel rows and no posteriors (no
    // front-end network is built in).
    auto learned_cfg = sib;
    auto front = std::make_shared<za::frontend::FrontendOutput>();
    learned_cfg.shared_frontend = front;
    auto notes = detection->notes;
    std::vector<zandrel_vocrest_model::SampleSpan> spans;
    if (!za::sibilant_classifier::apply_classifier(notes, spans, frames, samples, rate, learned_cfg)) return 1;
    text += ",\"sib_learned\":" + spans_json(spans) + "}";
    std::ofstream(argv[4]) << text << "\n";
    return 0;
}
