#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_ara/editor_document.h"
#include "zandrel_vocrest_ara/extension.h"
#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_plugin_gui/plugin_host.h"
#include "zandrel_vocrest_testing/ara_host.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

namespace ara = zandrel_vocrest_ara;
namespace abi = zandrel_vocrest_ara::abi;
using ara_test::AraHost;
using namespace std::chrono_literals;

constexpr double rate = 48000.0;

std::vector<float> tone(double seconds, double hz) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = std::min({1.0, t * 20.0, (seconds - t) * 20.0});
        out[i] = static_cast<float>(0.5 * envelope * std::sin(2.0 * M_PI * hz * t));
    }
    return out;
}

/// One document of our host: the controller made through the factory, and its objects.
struct Doc {
    AraHost& host;
    const abi::DocumentControllerInstance* instance = nullptr;
    abi::Ref context = nullptr, source = nullptr, modification = nullptr, region = nullptr;
    int host_objects[4] = {};

    explicit Doc(AraHost& h) : host(h) {
        instance = ara::factory().createDocumentControllerWithDocument(&host.instance, nullptr);
    }
    ~Doc() { destroy(); }
    void destroy() {
        if (instance != nullptr) dc().destroyDocumentController(ref());
        instance = nullptr;
    }
    const abi::DocumentControllerInterface& dc() const { return *instance->documentControllerInterface; }
    abi::DocumentControllerRef ref() const { return instance->documentControllerRef; }
    ara::DocumentController& controller() const { return *ara::controller_of(ref()); }

    /// A context, a source of the host's audio with its modification and a region playing it
    /// from `at` seconds, access enabled, all inside one editing bracket.
    void add_source(double at, std::optional<abi::ChannelCount> channels_claim = {}, double rate_claim = rate, bool enable = true) {
        const abi::AudioSourceProperties sp{sizeof sp, "Lead", "host-source-1",
                                            static_cast<abi::SampleCount>(host.audio.empty() ? 0 : host.audio[0].size()),
                                            rate_claim,
                                            channels_claim.value_or(static_cast<abi::ChannelCount>(host.audio.size())),
                                            abi::kFalse,
                                            0,
                                            nullptr};
        dc().beginEditing(ref());
        context = dc().createMusicalContext(ref(), &host_objects[0], nullptr);
        source = dc().createAudioSource(ref(), &host_objects[1], &sp);
        const abi::AudioModificationProperties mp{sizeof mp, "Lead", "host-mod-1"};
        modification = dc().createAudioModification(ref(), source, &host_objects[2], &mp);
        const double length = host.audio.empty() ? 0.0 : static_cast<double>(host.audio[0].size()) / rate;
        const abi::PlaybackRegionProperties rp{sizeof rp, 0, 0.0, length, at, length, context, nullptr, "Region", nullptr};
        region = dc().createPlaybackRegion(ref(), modification, &host_objects[3], &rp);
        if (enable) dc().enableAudioSourceSamplesAccess(ref(), source, abi::kTrue);
        dc().endEditing(ref());
    }
    ara::Phase phase() const {
        std::lock_guard lock(controller().graph_lock);
        return controller().graph.source(source)->task->phase();
    }
    /// Polls the model updates, as a host does, until the analysis of the source ended.
    ara::Phase wait_analysis() const {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            dc().notifyModelUpdates(ref());
            const auto p = phase();
            if (p == ara::Phase::done || p == ara::Phase::failed || p == ara::Phase::cancelled) {
                controller().doc->worker.wait_idle(60s);
                dc().notifyModelUpdates(ref());
                return p;
            }
            std::this_thread::sleep_for(5ms);
        }
        return phase();
    }
};

TEST(AraFactory, DescribesTheDocumentControllerAndItsAlgorithms) {
    const abi::Factory& f = ara::factory();
    EXPECT_EQ(f.structSize, 128u);
    EXPECT_EQ(f.lowestSupportedApiGeneration, 4);
    EXPECT_EQ(f.highestSupportedApiGeneration, 6);
    EXPECT_STREQ(f.factoryID, "com.orvanti.zandrel-vocrest.ara.factory");
    EXPECT_STREQ(f.documentArchiveID, "com.orvanti.zandrel-vocrest.archive.1");
    ASSERT_EQ(f.compatibleDocumentArchiveIDsCount, 1u);
    EXPECT_STREQ(f.compatibleDocumentArchiveIDs[0], "com.orvanti.melvark.archive.1");
    ASSERT_EQ(f.analyzeableContentTypesCount, 1u);
    EXPECT_EQ(f.analyzeableContentTypes[0], abi::kContentTypeNotes);
    EXPECT_EQ(f.createDocumentControllerWithDocument(nullptr, nullptr), nullptr);

    AraHost host;
    Doc doc(host);
    ASSERT_NE(doc.instance, nullptr);
    EXPECT_EQ(doc.instance->structSize, 24u);
    EXPECT_EQ(doc.dc().getFactory(doc.ref()), &f);
    EXPECT_EQ(doc.dc().getProcessingAlgorithmsCount(doc.ref()), 4);
    EXPECT_STREQ(doc.dc().getProcessingAlgorithmProperties(doc.ref(), 3)->name, "Universal");
    EXPECT_EQ(doc.dc().getProcessingAlgorithmProperties(doc.ref(), 4), nullptr);
    EXPECT_EQ(doc.dc().getProcessingAlgorithmProperties(doc.ref(), -1), nullptr);
    EXPECT_EQ(doc.dc().isLicensedForCapabilities(doc.ref(), abi::kTrue, 1, &abi::kContentTypeNotes, 0), abi::kTrue);
    int sequence = 0;
    EXPECT_EQ(doc.dc().createRegionSequence(doc.ref(), &sequence, nullptr), &sequence);
    double head = 1.0;
    doc.dc().getPlaybackRegionHeadAndTailTime(doc.ref(), nullptr, &head, nullptr);
    EXPECT_EQ(head, 0.0);
}

// The whole life: create, add a source and a region, analyse, read the notes, render and play,
// store, restore into a second document, destroy. Runs under both sanitizers in CI.
TEST(AraDocument, LivesThroughAWholeDocumentCycle) {
    AraHost host;
    host.audio = {tone(1.5, 220.0)};
    host.tempo = {{0.0, 0.0}, {2.0, 4.0}};
    host.bars = {{3, 4, 0.0}};
    host.keys = {abi::ContentKeySignature{0, {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1}, nullptr, 0.0}};
    host.chords = {abi::ContentChord{0, 0, {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, nullptr, 0.0}};
    auto doc = std::make_unique<Doc>(host);
    doc->add_source(2.0);
    ASSERT_NE(doc->region, nullptr);
    ASSERT_EQ(doc->wait_analysis(), ara::Phase::done);

    // The host was told: progress from started to completed, then the content change.
    const auto told = host.taken_notifications();
    EXPECT_NE(std::find(told.begin(), told.end(), "source content"), told.end());
    EXPECT_EQ(host.readers_made.load(), host.readers_destroyed.load());

    // Notes through the source and through the region (shifted by 2 s into playback time).
    EXPECT_TRUE(doc->dc().isAudioSourceContentAvailable(doc->ref(), doc->source, abi::kContentTypeNotes));
    EXPECT_EQ(doc->dc().getAudioSourceContentGrade(doc->ref(), doc->source, abi::kContentTypeNotes), 1);
    EXPECT_FALSE(doc->dc().isAudioSourceContentAvailable(doc->ref(), doc->source, abi::kContentTypeTempoEntries));
    abi::Ref notes = doc->dc().createAudioSourceContentReader(doc->ref(), doc->source, abi::kContentTypeNotes, nullptr);
    abi::Ref shifted = doc->dc().createPlaybackRegionContentReader(doc->ref(), doc->region, abi::kContentTypeNotes, nullptr);
    ASSERT_NE(notes, nullptr);
    const int count = doc->dc().getContentReaderEventCount(doc->ref(), notes);
    ASSERT_GE(count, 1);
    EXPECT_EQ(doc->dc().getContentReaderEventCount(doc->ref(), shifted), count);
    const auto first = ara_test::unpacked(doc->dc().getContentReaderDataForEvent(doc->ref(), notes, 0));
    const auto moved = ara_test::unpacked(doc->dc().getContentReaderDataForEvent(doc->ref(), shifted, 0));
    EXPECT_EQ(first.pitch, 57);   // 220 Hz is A3
    EXPECT_NEAR(moved.start, first.start + 2.0, 1e-9);
    EXPECT_EQ(doc->dc().getContentReaderDataForEvent(doc->ref(), notes, count), nullptr);
    EXPECT_EQ(doc->dc().getContentReaderDataForEvent(doc->ref(), notes, -1), nullptr);
    doc->dc().destroyContentReader(doc->ref(), notes);
    doc->dc().destroyContentReader(doc->ref(), shifted);

    // The host's musical context reached the document.
    {
        auto session = doc->controller().doc->session.lock();
        EXPECT_TRUE(session->document.host_context.tempo);
        EXPECT_TRUE(session->document.host_context.keys);
        EXPECT_TRUE(session->document.host_context.chords);
    }

    // A bound playback renderer plays the source's render at the region's place, sample for sample.
    ara::Extension* e = ara::extension::bind(doc->ref(), abi::kPlaybackRendererRole);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->instance.playbackRendererInterface, nullptr);
    EXPECT_EQ(e->instance.editorViewInterface, nullptr);
    ara::render::set_host_rate(e, rate);
    e->instance.playbackRendererInterface->addPlaybackRegion(e, doc->region);
    ASSERT_TRUE(doc->controller().doc->worker.wait_idle(60s));
    ara::SharedChannels rendered;
    {
        std::lock_guard lock(doc->controller().doc->renders_lock);
        rendered = doc->controller().doc->renders.begin()->second;
    }
    ASSERT_TRUE(rendered);
    std::vector<float> block(256);
    float* outputs[] = {block.data()};
    const std::int64_t position = static_cast<std::int64_t>(2.0 * rate) + 1000;
    ara::render::process(*e, outputs, block.size(), position, true, rate);
    for (std::size_t j = 0; j < block.size(); ++j) ASSERT_EQ(block[j], (*rendered)[0][1000 + j]) << j;

    // Store, and restore into a second document whose source then adopts the archive.
    ASSERT_TRUE(doc->dc().storeDocumentToArchive(doc->ref(), nullptr));
    const auto archive = host.archive;
    ASSERT_FALSE(archive.empty());
    host.archive.clear();
    ASSERT_TRUE(doc->dc().storeObjectsToArchive(doc->ref(), nullptr, nullptr));
    EXPECT_EQ(host.archive, archive);
    ara::extension::unbind(e);
    doc->destroy();

    AraHost second_host;
    second_host.audio = host.audio;
    second_host.archive = archive;
    Doc second(second_host);
    EXPECT_TRUE(second.dc().beginRestoringDocumentFromArchive(second.ref(), nullptr));
    EXPECT_TRUE(second.dc().endRestoringDocumentFromArchive(second.ref(), nullptr));
    // Stored before any host source is there to adopt the archive, and again once one has:
    // both archives hold the archived source and its notes, once.
    const auto stored_sources = [&] {
        second_host.archive.clear();
        EXPECT_TRUE(second.dc().storeObjectsToArchive(second.ref(), nullptr, nullptr));
        auto loaded = zandrel_vocrest_model::load_project(second_host.archive);
        EXPECT_TRUE(loaded);
        return loaded ? loaded->sources : std::vector<zandrel_vocrest_model::Source>{};
    };
    const auto archived = zandrel_vocrest_model::load_project(archive);
    ASSERT_TRUE(archived);
    ASSERT_EQ(archived->sources.size(), 1u);
    for (const bool adopted : {false, true}) {
        if (adopted) {
            second.add_source(0.0);
            ASSERT_EQ(second.wait_analysis(), ara::Phase::done);
        }
        const auto sources = stored_sources();
        ASSERT_EQ(sources.size(), 1u) << "adopted=" << adopted;
        EXPECT_EQ(sources[0].path, "host-source-1");
        EXPECT_FALSE(sources[0].notes.empty());
        EXPECT_TRUE(sources[0].notes == archived->sources[0].notes) << "adopted=" << adopted;
    }
    abi::Ref restored = second.dc().createAudioSourceContentReader(second.ref(), second.source, abi::kContentTypeNotes, nullptr);
    EXPECT_EQ(second.dc().getContentReaderEventCount(second.ref(), restored), count);
    second.dc().destroyContentReader(second.ref(), restored);
}

TEST(AraDocument, AnswersFalseToStoresThatFailAndToRestoresThatDoNotLoad) {
    AraHost host;
    Doc doc(host);
    host.refuse_writes = true;
    EXPECT_FALSE(doc.dc().storeDocumentToArchive(doc.ref(), nullptr));
    host.refuse_writes = false;
    ASSERT_TRUE(doc.dc().storeDocumentToArchive(doc.ref(), nullptr));

    // Archives that do not load, claim more than the reader takes or end before their claim:
    // both restores answer exactly 0, and the document stays as it was. A claim is read a piece
    // at a time: one at the bound whose first read fails costs one piece, not the claim.
    doc.controller().doc->session.lock()->document.reference_pitch = 432.0;
    ASSERT_TRUE(doc.dc().storeDocumentToArchive(doc.ref(), nullptr));
    const std::vector<std::uint8_t> as_it_was = host.archive;
    const abi::ArchivingControllerInterface table = host.archive_table;
    static std::atomic<abi::Size> claimed{0};
    static std::atomic<int> reads{0};
    static std::atomic<abi::Size> longest_read{0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;      // what the host holds
        std::optional<abi::Size> claim;       // the size it claims, else that of the bytes
        int reads;                            // the reads asked of the host, -1: any
    };
    const std::uint64_t bound = zandrel_vocrest_model::max_container_bytes;
    ASSERT_EQ(bound, 1090519040u);
    const Case cases[] = {
        {"empty", {}, std::nullopt, -1},
        {"not an archive", {'n', 'o', 'p', 'e'}, std::nullopt, -1},
        {"cut short", std::vector<std::uint8_t>(as_it_was.begin(), as_it_was.end() - 10), std::nullopt, -1},
        {"a claim past the bound", {}, bound + 1, 0},
        {"a claim at the bound whose first read fails", {}, bound, 1},
        {"a claim longer than the bytes", as_it_was, as_it_was.size() + 5, -1},
    };
    for (const Case& c : cases) {
        for (const bool whole_document : {false, true}) {
            host.archive = c.bytes;
            claimed = c.claim.value_or(c.bytes.size());
            reads = 0;
            longest_read = 0;
            host.archive_table.getArchiveSize = [](abi::Ref, abi::Ref) -> abi::Size { return claimed.load(); };
            host.archive_table.readBytesFromArchive = [](abi::Ref h, abi::Ref, abi::Size pos, abi::Size n,
                                                         std::uint8_t* out) -> abi::Bool {
                ++reads;
                longest_read = std::max(longest_read.load(), n);
                auto& bytes = static_cast<AraHost*>(h)->archive;
                if (pos + n > bytes.size()) return abi::kFalse;
                std::memcpy(out, bytes.data() + pos, n);
                return abi::kTrue;
            };
            const abi::Bool answer = whole_document
                                         ? doc.dc().endRestoringDocumentFromArchive(doc.ref(), nullptr)
                                         : doc.dc().restoreObjectsFromArchive(doc.ref(), nullptr, nullptr);
            EXPECT_EQ(static_cast<int>(answer), 0) << c.what << " whole=" << whole_document;
            if (c.reads >= 0) EXPECT_EQ(reads.load(), c.reads) << c.what;
            EXPECT_LE(longest_read.load(), abi::Size{1} << 20) << c.what << ": asked for more than a piece";
            host.archive_table = table;
            host.archive.clear();
            ASSERT_TRUE(doc.dc().storeDocumentToArchive(doc.ref(), nullptr));
            EXPECT_TRUE(host.archive == as_it_was) << c.what << " whole=" << whole_document << ": the document changed";
        }
    }
    // The same archive whole loads: the failures above are the archives', not the host's.
    host.archive = as_it_was;
    EXPECT_EQ(static_cast<int>(doc.dc().endRestoringDocumentFromArchive(doc.ref(), nullptr)), 1);
    // A host without the archive functions gets false both ways.
    AraHost bare;
    bare.instance.archivingControllerInterface = nullptr;
    Doc without(bare);
    EXPECT_FALSE(without.dc().storeDocumentToArchive(without.ref(), nullptr));
    EXPECT_FALSE(without.dc().restoreObjectsFromArchive(without.ref(), nullptr, nullptr));
    EXPECT_FALSE(without.dc().storeAudioSourceToAudioFileChunk(without.ref(), nullptr, nullptr, nullptr, nullptr));
}

// The notes handed to the host: which notes count, their pitch, volume and times, and the
// shift and overlap rules of a region reader.
TEST(AraDocument, HandsTheHostTheNotesThatSoundInSourceAndPlaybackTime) {
    AraHost host;
    host.audio = {tone(0.5, 220.0)};
    Doc doc(host);
    doc.add_source(0.0);
    ASSERT_EQ(doc.wait_analysis(), ara::Phase::done);
    using zandrel_vocrest_model::Note;
    using zandrel_vocrest_model::NoteKind;
    const auto note = [](double start_s, double length_s, NoteKind kind, float cents) {
        Note n;
        n.kind = kind;
        n.span = {static_cast<std::int64_t>(start_s * rate), static_cast<std::int64_t>((start_s + length_s) * rate)};
        n.analysed.centre_cents = cents;
        n.analysed.energy = 0.5f;
        return n;
    };
    std::vector<Note> notes;
    notes.push_back(note(11.0, 1.0, NoteKind::active, 6950.0f));
    notes.back().analysed.energy = 1.7f;
    notes.push_back(note(9.9, 0.5, NoteKind::potential, 6000.0f));
    notes.back().edits.assignment.activated = true;
    notes.push_back(note(9.0, 0.5, NoteKind::active, 6000.0f));
    notes.push_back(note(12.5, 0.5, NoteKind::active, 6000.0f));
    notes.back().edits.assignment.activated = false;
    notes.push_back(note(13.0, 0.5, NoteKind::active, 6000.0f));
    notes.back().edits.muted = true;
    notes.push_back(note(13.5, 0.5, NoteKind::silent, 6000.0f));
    {
        auto session = doc.controller().doc->session.lock();
        session->document.sources.front().notes = notes;
    }
    const auto events = [&](abi::Ref reader) {
        std::vector<ara_test::Note> out;
        for (int i = 0; i < doc.dc().getContentReaderEventCount(doc.ref(), reader); ++i)
            out.push_back(ara_test::unpacked(doc.dc().getContentReaderDataForEvent(doc.ref(), reader, i)));
        doc.dc().destroyContentReader(doc.ref(), reader);
        return out;
    };
    const auto source_notes = events(doc.dc().createAudioSourceContentReader(doc.ref(), doc.source, abi::kContentTypeNotes, nullptr));
    ASSERT_EQ(source_notes.size(), 3u);   // the activated potential note counts; the others do not
    EXPECT_EQ(source_notes[0].pitch, 70);   // 69.5 rounds away from zero
    EXPECT_NEAR(source_notes[0].frequency, 452.89, 0.01);
    EXPECT_EQ(source_notes[0].volume, 1.0f);
    EXPECT_DOUBLE_EQ(source_notes[0].duration, 1.0);
    EXPECT_EQ(source_notes[0].signal, source_notes[0].duration);
    const abi::ContentTimeRange range{11.5, 0.1};
    EXPECT_EQ(events(doc.dc().createAudioSourceContentReader(doc.ref(), doc.source, abi::kContentTypeNotes, &range)).size(), 1u);

    // A region 10 s into its modification, playing at 2 s.
    int host_region = 0;
    const abi::PlaybackRegionProperties rp{sizeof rp, 0, 10.0, 5.0, 2.0, 5.0, nullptr, nullptr, "Region", nullptr};
    abi::Ref region = doc.dc().createPlaybackRegion(doc.ref(), doc.modification, &host_region, &rp);
    const auto played = events(doc.dc().createPlaybackRegionContentReader(doc.ref(), region, abi::kContentTypeNotes, nullptr));
    ASSERT_EQ(played.size(), 2u);
    EXPECT_NEAR(played[0].start, 3.0, 1e-9);
    EXPECT_NEAR(played[1].start, 1.9, 1e-9);   // overlaps the region's start, delivered whole

    // An edited note (the muted one) means the modification changes its source's signal;
    // unedited notes preserve it.
    EXPECT_FALSE(doc.dc().isAudioModificationPreservingAudioSourceSignal(doc.ref(), doc.modification));
    {
        auto session = doc.controller().doc->session.lock();
        session->document.sources.front().notes = std::vector<Note>{note(1.0, 0.5, NoteKind::active, 6000.0f)};
    }
    EXPECT_TRUE(doc.dc().isAudioModificationPreservingAudioSourceSignal(doc.ref(), doc.modification));
    doc.dc().destroyPlaybackRegion(doc.ref(), region);
}

// The host's view selection becomes a note selection in source time: a region that plays 30 s of
// its modification in 20 s maps 2 s to 4 s after its start to source seconds 3 to 6.
TEST(AraDocument, FollowsTheHostsSelectionInSourceTime) {
    AraHost host;
    host.audio = {tone(0.5, 220.0)};
    Doc doc(host);
    doc.add_source(0.0);
    ASSERT_EQ(doc.wait_analysis(), ara::Phase::done);
    using zandrel_vocrest_model::Note;
    const auto note = [](std::uint64_t id, double start_s, double length_s) {
        Note n;
        n.id = id;
        n.span = {static_cast<std::int64_t>(start_s * rate), static_cast<std::int64_t>((start_s + length_s) * rate)};
        return n;
    };
    {
        auto session = doc.controller().doc->session.lock();
        session->document.sources.front().notes = std::vector<Note>{note(101, 2.5, 0.6), note(102, 4.0, 0.5), note(103, 7.0, 1.0)};
        session->document.selection.clear();
    }
    int host_region = 0;
    const abi::PlaybackRegionProperties rp{sizeof rp, 0, 0.0, 30.0, 100.0, 20.0, nullptr, nullptr, "Region", nullptr};
    abi::Ref region = doc.dc().createPlaybackRegion(doc.ref(), doc.modification, &host_region, &rp);
    ara::Extension* e = ara::extension::bind(doc.ref(), abi::kEditorViewRole);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->instance.editorViewInterface, nullptr);
    EXPECT_EQ(e->instance.playbackRendererInterface, nullptr);
    const abi::ContentTimeRange range{102.0, 2.0};
    const abi::Ref regions[] = {region};
    const abi::ViewSelection selection{sizeof selection, 1, regions, 0, nullptr, &range};
    e->instance.editorViewInterface->notifySelection(e, &selection);
    {
        auto session = doc.controller().doc->session.lock();
        EXPECT_EQ(session->document.selection, (std::vector<std::uint64_t>{101, 102}));
    }
    const abi::ViewSelection nothing{sizeof nothing, 0, nullptr, 0, nullptr, nullptr};
    e->instance.editorViewInterface->notifySelection(e, &nothing);
    {
        std::lock_guard lock(doc.controller().doc->selected_lock);
        EXPECT_TRUE(doc.controller().doc->selected_regions.empty());
    }
    EXPECT_EQ(doc.controller().doc->session.lock()->document.selection, (std::vector<std::uint64_t>{101, 102}));
    ara::extension::unbind(e);
    doc.dc().destroyPlaybackRegion(doc.ref(), region);
}

// Renders asked for from several threads at once run one after the other: what is published at
// the end is the last render, never a mixture or an older one.
TEST(AraDocument, RendersFromSeveralThreadsPublishTheLatestRender) {
    AraHost host;
    host.audio = {tone(0.5, 220.0)};
    Doc doc(host);
    doc.add_source(0.0);
    ASSERT_EQ(doc.wait_analysis(), ara::Phase::done);
    ara::Extension* e = ara::extension::bind(doc.ref(), abi::kPlaybackRendererRole);
    ASSERT_NE(e, nullptr);
    ara::render::set_host_rate(e, 44100.0);
    e->instance.playbackRendererInterface->addPlaybackRegion(e, doc.region);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) ara::render::render_and_publish(doc.controller());
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(doc.controller().doc->worker.wait_idle(60s));
    ara::render::render_and_publish(doc.controller());
    const auto published = e->rendered.snapshot();
    ASSERT_EQ(published->regions.size(), 1u);
    EXPECT_EQ(published->regions[0].rate, 44100.0);
    {
        std::lock_guard lock(doc.controller().doc->resampled_lock);
        ASSERT_EQ(doc.controller().doc->resampled.size(), 1u);
        EXPECT_EQ(published->regions[0].samples, doc.controller().doc->resampled.begin()->second);
    }
    ara::extension::unbind(e);
}

/// A half-second tone, analysed, in a region that an instance bound at the document's rate plays.
struct PlayedTone {
    AraHost host;
    Doc doc{host};
    ara::Extension* bound = nullptr;

    PlayedTone() {
        host.audio = {tone(0.5, 220.0)};
        doc.add_source(0.0);
        if (doc.wait_analysis() != ara::Phase::done) return;
        bound = ara::extension::bind(doc.ref(), abi::kPlaybackRendererRole | abi::kEditorViewRole);
        if (bound == nullptr) return;
        ara::render::set_host_rate(bound, rate);
        bound->instance.playbackRendererInterface->addPlaybackRegion(bound, doc.region);
        doc.controller().doc->worker.wait_idle(60s);
    }
    ~PlayedTone() { ara::extension::unbind(bound); }
};

float peak(const ara::SharedChannels& channels) {
    float most = 0.0f;
    for (const float x : (*channels)[0]) most = std::max(most, std::abs(x));
    return most;
}

// The editor window of a bound instance draws and edits the ARA document: an edit made through
// its host marks the document edited and the new render reaches the instance. The instance's
// own session is left alone, and an unbound instance's editor works on that session.
TEST(AraDocument, TheEditorOfABoundInstanceEditsTheDocumentAndRepublishesIt) {
    PlayedTone played;
    ASSERT_NE(played.bound, nullptr);
    Doc& doc = played.doc;
    ara::Extension* e = played.bound;
    const auto before = e->rendered.snapshot();
    ASSERT_EQ(before->regions.size(), 1u);
    const float loud = peak(before->regions[0].samples);
    ASSERT_GT(loud, 0.1f);
    doc.dc().notifyModelUpdates(doc.ref());
    ASSERT_FALSE(doc.controller().doc->edited.load());

    auto shared = std::make_shared<zandrel_vocrest_engine::Shared>(48000);
    EXPECT_EQ(ara::editor_document(nullptr), nullptr);
    zandrel_vocrest_plugin_gui::PluginHost unbound(shared, ara::editor_document(nullptr));
    EXPECT_FALSE(unbound.is_ara());
    EXPECT_EQ(&unbound.session(), &shared->session.mutex());

    zandrel_vocrest_plugin_gui::PluginHost editor(shared, ara::editor_document(e));
    ASSERT_TRUE(editor.is_ara());
    EXPECT_EQ(&editor.session(), &doc.controller().doc->session.mutex());
    {
        std::lock_guard editing(editor.session());
        auto& document = editor.unguarded_session().document;
        ASSERT_EQ(document.sources.size(), 1u);
        ASSERT_FALSE(document.sources[0].notes.empty());
        for (std::size_t i = 0; i < document.sources[0].notes.size(); ++i) {
            document.sources[0].notes.mut(i).edits.gain_db = -24.0f;
        }
    }
    editor.content_changed();
    EXPECT_TRUE(doc.controller().doc->edited.load());   // the host hears of it at its next poll
    ASSERT_TRUE(doc.controller().doc->worker.wait_idle(60s));
    const auto after = e->rendered.snapshot();
    ASSERT_EQ(after->regions.size(), 1u);
    EXPECT_LT(peak(after->regions[0].samples), loud * 0.5f);
    EXPECT_TRUE(shared->session.lock()->document.sources.empty());

    // Once the controller is gone the editor of a still bound instance gets no document, and a
    // window opened before keeps the state alive without asking for renders.
    doc.destroy();
    EXPECT_EQ(ara::editor_document(e), nullptr);
    editor.content_changed();
}

// Restoring objects into a document that already holds the archived source, with no editing
// cycle around it (nothing else would render), renders the adopted notes: what plays follows
// the archive.
TEST(AraDocument, ARestoreOutsideAnEditingCycleRendersTheAdoptedSource) {
    PlayedTone played;
    ASSERT_NE(played.bound, nullptr);
    Doc& doc = played.doc;
    const auto before = played.bound->rendered.snapshot();
    ASSERT_EQ(before->regions.size(), 1u);
    const float loud = peak(before->regions[0].samples);
    ASSERT_GT(loud, 0.1f);

    // An archive of the source with every note 24 dB down; the session itself stays as it was.
    const auto set_gains = [&](float gain_db) {
        auto session = doc.controller().doc->session.lock();
        auto& notes = session->document.sources[0].notes;
        for (std::size_t i = 0; i < notes.size(); ++i) notes.mut(i).edits.gain_db = gain_db;
    };
    set_gains(-24.0f);
    ASSERT_TRUE(doc.dc().storeDocumentToArchive(doc.ref(), nullptr));
    set_gains(0.0f);

    ASSERT_TRUE(doc.dc().restoreObjectsFromArchive(doc.ref(), nullptr, nullptr));
    ASSERT_TRUE(doc.controller().doc->worker.wait_idle(60s));
    const auto after = played.bound->rendered.snapshot();
    ASSERT_EQ(after->regions.size(), 1u);
    EXPECT_LT(peak(after->regions[0].samples), loud * 0.5f);
}

// Host properties that no buffer should be made for, and reads that fail, end the analysis as
// failed without reading (or after the failed read), with a content change for the host.
TEST(AraDocument, FailsAnalysesOfUnusableSourcesAndFailedReads) {
    struct Case {
        const char* what;
        std::optional<abi::ChannelCount> channels;
        double rate;
        bool fail_first_read;
        int reads;
    };
    const Case cases[] = {
        {"NaN host rate", {}, std::nan(""), false, 0},
        {"zero host rate", {}, 0.0, false, 0},
        {"negative channel count", -5, rate, false, 0},
        {"too many channels", 1 << 20, rate, false, 0},
        {"first read fails", {}, rate, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AraHost host;
        host.audio = {tone(0.2, 220.0)};
        host.fail_first_read = c.fail_first_read;
        Doc doc(host);
        doc.add_source(0.0, c.channels, c.rate);
        EXPECT_EQ(doc.wait_analysis(), ara::Phase::failed);
        EXPECT_EQ(host.reads.load(), c.reads);
        EXPECT_EQ(host.count("source content"), 1);
        EXPECT_FALSE(doc.dc().isAudioSourceContentAnalysisIncomplete(doc.ref(), doc.source, abi::kContentTypeNotes));
    }
}

TEST(AraDocument, CancelsWhileReadingAndDestroysWithJobsQueued) {
    AraHost host;
    host.audio = {tone(3.0, 220.0)};
    host.hold_reads = true;
    auto doc = std::make_unique<Doc>(host);
    doc->add_source(0.0);
    while (doc->phase() != ara::Phase::reading) std::this_thread::sleep_for(1ms);
    // Disabling access waits for the read in flight; the job then ends as cancelled.
    std::thread release([&] {
        std::this_thread::sleep_for(20ms);
        host.release_reads();
    });
    doc->dc().enableAudioSourceSamplesAccess(doc->ref(), doc->source, abi::kFalse);
    release.join();
    EXPECT_EQ(doc->wait_analysis(), ara::Phase::cancelled);
    EXPECT_EQ(host.readers_made.load(), host.readers_destroyed.load());

    // Jobs queued behind a held read: destroying the document cancels and joins them all.
    host.hold_reads = true;
    doc->dc().enableAudioSourceSamplesAccess(doc->ref(), doc->source, abi::kTrue);
    for (int i = 0; i < 3; ++i) doc->controller().doc->worker.request_render();
    while (doc->phase() != ara::Phase::reading) std::this_thread::sleep_for(1ms);
    std::thread late([&] {
        std::this_thread::sleep_for(20ms);
        host.release_reads();
    });
    doc->destroy();
    late.join();
    EXPECT_EQ(host.readers_made.load(), host.readers_destroyed.load());
}

// A remote command that waits for the worker does not hold the registry: the host's main
// thread can bind, create and destroy meanwhile. A command after destruction answers "gone".
TEST(AraDocument, RemoteCommandsWaitForTheWorkerWithoutTheRegistryLock) {
    AraHost host;
    host.audio = {tone(0.5, 220.0)};
    host.hold_reads = true;
    Doc doc(host);
    doc.add_source(0.0);
    const std::uint64_t serial = doc.controller().serial;
    auto command = std::async(std::launch::async, [&] {
        return ara::remote::handle(serial, "options.set_undo_levels", zandrel_vocrest_json::Value::object({{"levels", 5}}));
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(command.wait_for(0ms), std::future_status::timeout) << "the command waits for the busy worker";
    // Not frozen behind the waiting command:
    EXPECT_TRUE(ara::registry_contains(serial));
    ara::Extension* e = ara::extension::bind(doc.ref(), abi::kPlaybackRendererRole);
    ASSERT_NE(e, nullptr);
    ara::extension::unbind(e);
    host.release_reads();
    const auto answer = command.get();
    EXPECT_TRUE(answer.has_value());
    const auto info = ara::remote::handle(serial, "instance.info", {});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->find("kind")->as_string(), "ara");
    EXPECT_EQ(info->find("tempo_source")->as_string(), "zandrel-vocrest");
    ASSERT_EQ(info->find("analysis")->as_array().size(), 1u);
    EXPECT_EQ(info->find("analysis")->as_array()[0].find("phase")->as_string(), "Done");
    ASSERT_EQ(info->find("clips")->as_array().size(), 1u);
    EXPECT_LE(info->find("clips")->as_array()[0].find("notes")->as_array().size(), 16u);
    const auto exported = ara::remote::handle(serial, "ara.export_sources", {});
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error().text(), "ara.export_sources needs dir");
    const zandrel_vocrest_testing::TempFolder scratch("zv-ara-export");
    const auto folder = scratch.path / "sources";
    const auto written = ara::remote::handle(serial, "ara.export_sources",
                                             zandrel_vocrest_json::Value::object({{"dir", folder.string()}}));
    ASSERT_TRUE(written.has_value()) << written.error().text();
    ASSERT_EQ(written->find("written")->as_array().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "1-Lead.wav"));
    std::filesystem::remove_all(folder);
    doc.destroy();
    const auto gone = ara::remote::handle(serial, "instance.info", {});
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().text(), "the ARA document is gone");
}

// Controllers are known by serial numbers: a second controller, even at a reused address, is
// never taken for a destroyed one; binding to a destroyed controller answers null.
TEST(AraDocument, KnowsControllersBySerialNotByAddress) {
    AraHost host;
    auto first = std::make_unique<Doc>(host);
    auto second = std::make_unique<Doc>(host);
    const std::uint64_t one = first->controller().serial;
    const std::uint64_t two = second->controller().serial;
    EXPECT_NE(one, two);
    ara::Extension* bound = ara::extension::bind(first->ref(), abi::kPlaybackRendererRole);
    ASSERT_NE(bound, nullptr);
    const void* address = first->ref();
    first->destroy();
    EXPECT_FALSE(ara::registry_contains(one));
    EXPECT_TRUE(ara::registry_contains(two));
    EXPECT_EQ(ara::extension::bind(const_cast<void*>(address), abi::kPlaybackRendererRole), nullptr);
    // The instance bound to the destroyed document still works on its own record.
    ara::render::set_host_rate(bound, 44100.0);
    EXPECT_FALSE(ara::AraEditor::of(bound).has_value());
    ara::extension::unbind(bound);
    // Destroying twice does nothing the second time (the freed record is not read).
    const abi::DocumentControllerInterface& table = second->dc();
    const abi::DocumentControllerRef ref = second->ref();
    second->instance = nullptr;
    table.destroyDocumentController(ref);
    EXPECT_FALSE(ara::registry_contains(two));
    table.destroyDocumentController(ref);
}

TEST(AraDocument, TellsTheHostOfEditsOnceAndOnlyThroughTheFunctionsItHas) {
    AraHost host;
    Doc doc(host);
    doc.add_source(0.0, {}, rate, false);
    doc.controller().doc->edited.store(true);
    host.taken_notifications();
    doc.dc().notifyModelUpdates(doc.ref());
    EXPECT_EQ(host.taken_notifications(), (std::vector<std::string>{"modification content", "document data"}));
    doc.dc().notifyModelUpdates(doc.ref());
    EXPECT_TRUE(host.taken_notifications().empty());
    host.model_table.structSize = offsetof(abi::ModelUpdateControllerInterface, notifyDocumentDataChanged);
    doc.controller().doc->edited.store(true);
    doc.dc().notifyModelUpdates(doc.ref());
    EXPECT_EQ(host.taken_notifications(), (std::vector<std::string>{"modification content"}));
}

}  // namespace
