// An ARA host written from the interface's published layout alone, as a host built on the
// published declarations sees the plug-in: every record it hands over is a byte buffer with each
// member written at its published offset (1-byte packing: no padding anywhere), and every
// record or table the plug-in hands back is read at its published offsets. It includes none of
// our declarations, so a member or a table slot that our side puts elsewhere shows up here as
// a wrong value, a wrong function called or silence. A Bool is a 32-bit integer in every
// return value, parameter and member: every answer is read whole and must be exactly 0 or 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace ara_published {

using Ref = void*;
using Bool = std::int32_t;

/// The 16 bytes of a VST 3 interface identifier from the four 32-bit words of its inline-UID
/// form, each word most significant byte first.
inline std::array<char, 16> vst3_iid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    std::array<char, 16> id{};
    const std::uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 4; ++k) id[static_cast<std::size_t>(w * 4 + k)] = static_cast<char>(words[w] >> (24 - 8 * k));
    return id;
}
inline const std::array<char, 16> IMainFactory_iid = vst3_iid(0xDB2A1669, 0xFAFD42A5, 0xA82F864F, 0x7B6872EA);
inline const std::array<char, 16> IPlugInEntryPoint_iid = vst3_iid(0x12814E54, 0xA1CE4076, 0x82B96813, 0x16950BD6);
inline const std::array<char, 16> IPlugInEntryPoint2_iid = vst3_iid(0xCD9A5913, 0xC9EB46D7, 0x96CA53AD, 0xD1DB89F5);

/// A record under construction: members written at their offsets.
struct Record {
    std::vector<std::uint8_t> bytes;
    explicit Record(std::size_t size) : bytes(size, 0) { put<std::uint64_t>(0, size); }
    template <typename T>
    Record& put(std::size_t offset, T value) {
        EXPECT_LE(offset + sizeof value, bytes.size());
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    const void* data() const { return bytes.data(); }
};

/// The member of type T at `offset` of a record the plug-in made.
template <typename T>
T at(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

// Function types of the published calling form (x86-64 C).
using CreateReader = Ref (*)(Ref host, Ref source, Bool use64);
using ReadSamples = Bool (*)(Ref host, Ref reader, std::int64_t position, std::int64_t count, void* const buffers[]);
using DestroyReader = void (*)(Ref host, Ref reader);
using Initialize = void (*)(const void* configuration);
using Uninitialize = void (*)();
using CreateController = const void* (*)(const void* host_instance, const void* document_properties);
using ControllerCall = void (*)(Ref controller);
using CreateSource = Ref (*)(Ref controller, Ref host_ref, const void* properties);
using CreateChild = Ref (*)(Ref controller, Ref parent, Ref host_ref, const void* properties);
using EnableAccess = void (*)(Ref controller, Ref source, Bool enable);
using DestroyObject = void (*)(Ref controller, Ref object);
using ContentAvailable = Bool (*)(Ref controller, Ref object, std::int32_t content_type);
using IsLicensed = Bool (*)(Ref controller, Bool run_dialog, std::size_t count, const std::int32_t* types,
                            std::int32_t transformation_flags);
using StoreChunk = Bool (*)(Ref controller, Ref writer, Ref source, const char** archive_id, Bool* open_automatically);
using Preserving = Bool (*)(Ref controller, Ref modification);
using ArchiveCall = Bool (*)(Ref controller, Ref archive);
using ObjectsArchiveCall = Bool (*)(Ref controller, Ref archive, const void* filter);
using CreateContentReader = Ref (*)(Ref controller, Ref object, std::int32_t content_type, const void* range);
using ReaderEventCount = std::int32_t (*)(Ref controller, Ref reader);
using ReaderEvent = const void* (*)(Ref controller, Ref reader, std::int32_t index);
using ArchiveSize = std::size_t (*)(Ref host, Ref archive);
using ReadArchive = Bool (*)(Ref host, Ref archive, std::size_t position, std::size_t length, std::uint8_t buffer[]);
using WriteArchive = Bool (*)(Ref host, Ref archive, std::size_t position, std::size_t length,
                              const std::uint8_t buffer[]);
using ArchiveProgress = void (*)(Ref host, float value);
using RegionCall = void (*)(Ref renderer, Ref region);

/// Offsets of the document controller table's functions, in the published order.
namespace dc {
inline constexpr std::size_t destroyDocumentController = 8, beginEditing = 24, endEditing = 32, notifyModelUpdates = 40,
                             beginRestoringDocumentFromArchive = 48, endRestoringDocumentFromArchive = 56,
                             storeDocumentToArchive = 64, createAudioSource = 112, enableAudioSourceSamplesAccess = 136,
                             destroyAudioSource = 152, createAudioModification = 160, destroyAudioModification = 192,
                             createPlaybackRegion = 200, destroyPlaybackRegion = 216, isAudioSourceContentAvailable = 224,
                             isAudioSourceContentAnalysisIncomplete = 232, createAudioSourceContentReader = 256,
                             isAudioModificationContentAvailable = 264, isPlaybackRegionContentAvailable = 288,
                             createPlaybackRegionContentReader = 304, getContentReaderEventCount = 312,
                             getContentReaderDataForEvent = 320, destroyContentReader = 328,
                             restoreObjectsFromArchive = 368, storeObjectsToArchive = 376,
                             isLicensedForCapabilities = 416, storeAudioSourceToAudioFileChunk = 424,
                             isAudioModificationPreservingAudioSourceSignal = 432, size = 440;
}  // namespace dc

/// A content note as the published layout places it (44 bytes).
struct Note {
    float frequency;
    std::int32_t pitch;
    double start, duration;
};
inline Note note_at(const void* event) {
    return {at<float>(event, 0), at<std::int32_t>(event, 4), at<double>(event, 12), at<double>(event, 28)};
}

/// The host's audio: one mono source read through the audio access table; and the one archive
/// it stores and restores.
struct Host {
    std::vector<float> audio;
    std::vector<std::uint8_t> archive;
    static Host& of(Ref ref) { return *static_cast<Host*>(ref); }
};

/// Bind: (document controller ref, roles) -> the plug-in extension instance record, or null.
using BindFn = std::function<const void*(Ref, std::int32_t)>;
/// Play: (position, frames) -> the first output channel of one block the bound instance played.
using PlayFn = std::function<std::vector<float>(std::int64_t, std::size_t)>;

/// A Bool the plug-in answered, read whole: it must be exactly 0 or 1.
inline bool answer(Bool value, const char* what) {
    EXPECT_TRUE(value == 0 || value == 1) << what << " answered 0x" << std::hex << value;
    return value == 1;
}

/// Makes a document with one source of `seconds` of audio at 48 kHz and one region that
/// places its material from 1.0 s at 1.0 s, waits for the analysis, reads the notes through
/// the source's and the region's content readers, binds an instance as its playback renderer
/// and checks that it plays the source's own samples from 1.0 s, sample for sample; then
/// stores and restores the document. Every Bool the plug-in answers is read as 32 bits.
inline void run_published_cycle(const void* factory, const BindFn& bind, const PlayFn& play) {
    using namespace std::chrono_literals;
    constexpr double rate = 48000.0;
    constexpr std::int64_t one_second = 48000;
    ASSERT_NE(factory, nullptr);
    // The factory, read at its published offsets.
    ASSERT_GE(at<std::uint64_t>(factory, 0), 128u) << "the factory ends with supportsStoringAudioFileChunks at 124";
    ASSERT_LE(at<std::int32_t>(factory, 8), 6);
    const std::int32_t highest = at<std::int32_t>(factory, 12);
    ASSERT_GE(highest, 4);
    EXPECT_STREQ(at<const char*>(factory, 16), "com.orvanti.zandrel-vocrest.ara.factory");
    EXPECT_STREQ(at<const char*>(factory, 40), "Zandrel - Vocrest");
    EXPECT_STREQ(at<const char*>(factory, 80), "com.orvanti.zandrel-vocrest.archive.1");
    EXPECT_EQ(at<std::uint64_t>(factory, 104), 1u);
    EXPECT_EQ(at<const std::int32_t*>(factory, 112)[0], 10) << "notes are the analysable content";
    EXPECT_EQ(at<Bool>(factory, 124), 0) << "supportsStoringAudioFileChunks";

    Record configuration(20);
    configuration.put<std::int32_t>(8, highest).put<const void*>(12, nullptr);
    at<Initialize>(factory, 24)(configuration.data());

    Host host;
    host.audio.resize(static_cast<std::size_t>(2.5 * rate));
    for (std::size_t i = 0; i < host.audio.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        host.audio[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.1 * std::sin(2.0 * M_PI * 1100.0 * t));
    }
    const CreateReader create_reader = [](Ref, Ref, Bool) -> Ref { return new int(0); };
    const ReadSamples read_samples = [](Ref h, Ref, std::int64_t position, std::int64_t count, void* const buffers[]) -> Bool {
        const std::vector<float>& audio = Host::of(h).audio;
        auto* out = static_cast<float*>(buffers[0]);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto k = static_cast<std::size_t>(position + i);
            out[i] = k < audio.size() ? audio[k] : 0.0f;
        }
        return 1;
    };
    const DestroyReader destroy_reader = [](Ref, Ref reader) { delete static_cast<int*>(reader); };
    Record audio_access(32);
    audio_access.put(8, create_reader).put(16, read_samples).put(24, destroy_reader);
    // One archive: a store writes it, a restore reads it back.
    const ArchiveSize archive_size = [](Ref h, Ref) -> std::size_t { return Host::of(h).archive.size(); };
    const ReadArchive read_archive = [](Ref h, Ref, std::size_t position, std::size_t length, std::uint8_t buffer[]) -> Bool {
        const std::vector<std::uint8_t>& archive = Host::of(h).archive;
        if (position > archive.size() || length > archive.size() - position) return 0;
        std::memcpy(buffer, archive.data() + position, length);
        return 1;
    };
    const WriteArchive write_archive = [](Ref h, Ref, std::size_t position, std::size_t length,
                                          const std::uint8_t buffer[]) -> Bool {
        std::vector<std::uint8_t>& archive = Host::of(h).archive;
        if (archive.size() < position + length) archive.resize(position + length);
        std::memcpy(archive.data() + position, buffer, length);
        return 1;
    };
    const ArchiveProgress progress = [](Ref, float) {};
    Record archiving(56);
    archiving.put(8, archive_size).put(16, read_archive).put(24, write_archive).put(32, progress).put(40, progress);
    archiving.put<const void*>(48, nullptr);   // getDocumentArchiveID: the archives are all ours
    // The host instance: structSize, then the five pairs of host reference and interface table.
    Record host_instance(88);
    host_instance.put<Ref>(8, &host).put<const void*>(16, audio_access.data());
    host_instance.put<Ref>(24, &host).put<const void*>(32, archiving.data());
    Record document(16);
    document.put<const char*>(8, "Song");

    const void* instance = at<CreateController>(factory, 72)(host_instance.data(), document.data());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(at<std::uint64_t>(instance, 0), 24u);
    const Ref ref = at<Ref>(instance, 8);
    const void* table = at<const void*>(instance, 16);
    ASSERT_GE(at<std::uint64_t>(table, 0), dc::size) << "the table reaches isAudioModificationPreservingAudioSourceSignal";
    const auto fn = [&](std::size_t offset) {
        const void* entry = at<const void*>(table, offset);
        EXPECT_NE(entry, nullptr) << "table slot at " << offset;
        return entry;
    };
    const auto call = [&](std::size_t offset) { reinterpret_cast<ControllerCall>(fn(offset))(ref); };
    const auto asks = [&](std::size_t offset, Ref object, const char* what) {
        return answer(reinterpret_cast<ContentAvailable>(fn(offset))(ref, object, 10), what);
    };

    const std::int32_t notes = 10;
    EXPECT_EQ(reinterpret_cast<IsLicensed>(fn(dc::isLicensedForCapabilities))(ref, 0, 1, &notes, 0), 1);
    EXPECT_EQ(reinterpret_cast<IsLicensed>(fn(dc::isLicensedForCapabilities))(ref, 1, 0, nullptr, 0), 1);

    int objects[3] = {};
    Record source_properties(60);   // ends with channelArrangement at 52
    source_properties.put<const char*>(8, "Take")
        .put<const char*>(16, "take-published")
        .put<std::int64_t>(24, static_cast<std::int64_t>(host.audio.size()))
        .put<double>(32, rate)
        .put<std::int32_t>(40, 1)
        .put<Bool>(44, 0)                  // merits64BitSamples
        .put<std::int32_t>(48, 0)          // channelArrangementDataType: undefined
        .put<const void*>(52, nullptr);    // channelArrangement
    Record modification_properties(24);
    modification_properties.put<const char*>(8, "Take").put<const char*>(16, "take-published-mod");
    Record region_properties(76);
    region_properties.put<std::int32_t>(8, 0)
        .put<double>(12, 1.0)    // startInModificationTime
        .put<double>(20, 1.0)    // durationInModificationTime
        .put<double>(28, 1.0)    // startInPlaybackTime
        .put<double>(36, 1.0)    // durationInPlaybackTime
        .put<Ref>(44, nullptr)   // musicalContextRef
        .put<Ref>(52, nullptr)   // regionSequenceRef
        .put<const char*>(60, "Region")
        .put<const void*>(68, nullptr);   // color

    call(dc::beginEditing);
    const Ref source = reinterpret_cast<CreateSource>(fn(dc::createAudioSource))(ref, &objects[0], source_properties.data());
    const Ref modification = reinterpret_cast<CreateChild>(fn(dc::createAudioModification))(
        ref, source, &objects[1], modification_properties.data());
    const Ref region = reinterpret_cast<CreateChild>(fn(dc::createPlaybackRegion))(ref, modification, &objects[2],
                                                                                    region_properties.data());
    ASSERT_TRUE(source && modification && region);
    // Nothing is analysed before the edit ends: every "available" reads exactly 0.
    EXPECT_FALSE(asks(dc::isAudioSourceContentAvailable, source, "isAudioSourceContentAvailable before analysis"));
    EXPECT_FALSE(asks(dc::isAudioModificationContentAvailable, modification,
                      "isAudioModificationContentAvailable before analysis"));
    EXPECT_FALSE(asks(dc::isPlaybackRegionContentAvailable, region, "isPlaybackRegionContentAvailable before analysis"));
    reinterpret_cast<EnableAccess>(fn(dc::enableAudioSourceSamplesAccess))(ref, source, 1);
    call(dc::endEditing);
    (void)asks(dc::isAudioSourceContentAnalysisIncomplete, source, "isAudioSourceContentAnalysisIncomplete");
    const char* archive_id = "untouched";
    Bool open_automatically = 7;
    EXPECT_EQ(reinterpret_cast<StoreChunk>(fn(dc::storeAudioSourceToAudioFileChunk))(ref, nullptr, source, &archive_id,
                                                                                    &open_automatically),
              0)
        << "no audio file chunks";
    EXPECT_EQ(reinterpret_cast<Preserving>(fn(dc::isAudioModificationPreservingAudioSourceSignal))(ref, modification), 1)
        << "nothing is edited yet";

    // The host waits for the analysis as a host does: it asks until the answer is true.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!asks(dc::isAudioSourceContentAvailable, source, "isAudioSourceContentAvailable") &&
           std::chrono::steady_clock::now() < deadline) {
        call(dc::notifyModelUpdates);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(asks(dc::isAudioSourceContentAvailable, source, "isAudioSourceContentAvailable"));
    EXPECT_FALSE(asks(dc::isAudioSourceContentAnalysisIncomplete, source, "incomplete after the analysis"));
    EXPECT_TRUE(asks(dc::isAudioModificationContentAvailable, modification, "isAudioModificationContentAvailable"));
    EXPECT_TRUE(asks(dc::isPlaybackRegionContentAvailable, region, "isPlaybackRegionContentAvailable"));
    call(dc::notifyModelUpdates);

    // The notes, through a reader of the source (source time) and one of the region (playback
    // time: the region shows its material from 1.0 s at 1.0 s, so the times agree).
    const auto read_notes = [&](std::size_t create_offset, Ref object) {
        std::vector<Note> out;
        const Ref reader = reinterpret_cast<CreateContentReader>(fn(create_offset))(ref, object, notes, nullptr);
        EXPECT_NE(reader, nullptr) << "no content reader from slot " << create_offset;
        if (reader == nullptr) return out;
        const std::int32_t count = reinterpret_cast<ReaderEventCount>(fn(dc::getContentReaderEventCount))(ref, reader);
        for (std::int32_t i = 0; i < count; ++i) {
            const void* event = reinterpret_cast<ReaderEvent>(fn(dc::getContentReaderDataForEvent))(ref, reader, i);
            EXPECT_NE(event, nullptr);
            if (event != nullptr) out.push_back(note_at(event));
        }
        reinterpret_cast<DestroyObject>(fn(dc::destroyContentReader))(ref, reader);
        return out;
    };
    // The take is a steady 220 Hz (A3, note 57) with a quieter fifth harmonic.
    const auto is_the_tone = [](const Note& n) {
        return n.pitch == 57 && std::abs(n.frequency - 220.0f) < 4.0f && n.duration > 0.25;
    };
    const std::vector<Note> source_notes = read_notes(dc::createAudioSourceContentReader, source);
    ASSERT_FALSE(source_notes.empty()) << "the source reader gives no note";
    EXPECT_TRUE(std::any_of(source_notes.begin(), source_notes.end(), is_the_tone))
        << "first note: " << source_notes[0].pitch << " at " << source_notes[0].frequency << " Hz";
    for (const Note& n : source_notes) EXPECT_TRUE(n.start >= 0.0 && n.start + n.duration <= 2.5 + 1e-9) << n.start;
    const std::vector<Note> region_notes = read_notes(dc::createPlaybackRegionContentReader, region);
    ASSERT_FALSE(region_notes.empty()) << "the region reader gives no note";
    EXPECT_TRUE(std::any_of(region_notes.begin(), region_notes.end(), is_the_tone));
    for (const Note& n : region_notes) EXPECT_TRUE(n.start < 2.0 && n.start + n.duration > 1.0) << "outside the region";

    // The extension instance: its playback renderer's reference at 24 and table at 32.
    const void* extension = bind(ref, 1);
    ASSERT_NE(extension, nullptr);
    ASSERT_EQ(at<std::uint64_t>(extension, 0), 72u);
    const Ref renderer = at<Ref>(extension, 24);
    const void* renderer_table = at<const void*>(extension, 32);
    ASSERT_NE(renderer_table, nullptr);
    ASSERT_GE(at<std::uint64_t>(renderer_table, 0), 24u);
    at<RegionCall>(renderer_table, 8)(renderer, region);

    // The region sounds from 1.0 s with the source's samples from 1.0 s; before it, silence.
    const auto silent = [](const std::vector<float>& block) {
        return std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; });
    };
    std::vector<float> first;
    while (std::chrono::steady_clock::now() < deadline) {
        first = play(one_second, 512);
        if (!silent(first)) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(silent(first)) << "the region at 1.0 s stays silent";
    const auto expected = [&](std::int64_t from, std::size_t frames) {
        return std::vector<float>(host.audio.begin() + from, host.audio.begin() + from + static_cast<std::int64_t>(frames));
    };
    EXPECT_EQ(first, expected(one_second, 512));
    const std::vector<float> across = play(one_second - 128, 256);
    std::vector<float> wanted(128, 0.0f);
    const auto tail = expected(one_second, 128);
    wanted.insert(wanted.end(), tail.begin(), tail.end());
    EXPECT_EQ(across, wanted) << "silence up to 1.0 s, then the source from 1.0 s";
    EXPECT_EQ(play(one_second + one_second / 2, 300), expected(one_second + one_second / 2, 300));
    EXPECT_TRUE(silent(play(2 * one_second, 256))) << "the region ends at 2.0 s";
    at<RegionCall>(renderer_table, 16)(renderer, region);

    // A store and a restore answer exactly 1.
    Ref archive_ref = &host;
    EXPECT_EQ(reinterpret_cast<ArchiveCall>(fn(dc::storeDocumentToArchive))(ref, archive_ref), 1) << "store";
    ASSERT_FALSE(host.archive.empty());
    const std::vector<std::uint8_t> stored = host.archive;
    host.archive.clear();
    EXPECT_EQ(reinterpret_cast<ObjectsArchiveCall>(fn(dc::storeObjectsToArchive))(ref, archive_ref, nullptr), 1)
        << "storeObjectsToArchive";
    EXPECT_EQ(host.archive, stored);
    EXPECT_EQ(reinterpret_cast<ArchiveCall>(fn(dc::beginRestoringDocumentFromArchive))(ref, archive_ref), 1)
        << "beginRestoringDocumentFromArchive";
    EXPECT_EQ(reinterpret_cast<ArchiveCall>(fn(dc::endRestoringDocumentFromArchive))(ref, archive_ref), 1)
        << "endRestoringDocumentFromArchive";
    EXPECT_EQ(reinterpret_cast<ObjectsArchiveCall>(fn(dc::restoreObjectsFromArchive))(ref, archive_ref, nullptr), 1)
        << "restoreObjectsFromArchive";
    host.archive.assign(3, 0x5a);
    EXPECT_EQ(reinterpret_cast<ObjectsArchiveCall>(fn(dc::restoreObjectsFromArchive))(ref, archive_ref, nullptr), 0)
        << "a damaged archive is refused";

    reinterpret_cast<DestroyObject>(fn(dc::destroyPlaybackRegion))(ref, region);
    reinterpret_cast<DestroyObject>(fn(dc::destroyAudioModification))(ref, modification);
    reinterpret_cast<DestroyObject>(fn(dc::destroyAudioSource))(ref, source);
    call(dc::destroyDocumentController);
    at<Uninitialize>(factory, 32)();
}

}  // namespace ara_published
