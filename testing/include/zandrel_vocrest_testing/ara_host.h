// Our own ARA host for the tests, on our declarations: audio access over a buffer held in
// memory (whose first read may be made to fail or to wait), archiving to bytes, content
// readers with canned tempo, bar, key and chord records, and a record of every model-update
// notification. It proves that our two sides agree, not that a real host does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "zandrel_vocrest_ara/abi.h"

namespace ara_test {

namespace abi = zandrel_vocrest_ara::abi;

// Plays the host's side of ARA by filling tables of function pointers and keeping what arrives
// through them for a test to inspect. The constructor wires the tables into `instance`, which a
// test hands to the plug-in's factory; the host reference passed back to a callback is the address
// of this object, and `of` turns it into an AraHost again. A test fills the audio and the canned
// lists first, since these and the archive have no lock. The read switches and counters are
// atomic, and the notification records are guarded by `notes_lock`.
struct AraHost {
    // ---- audio access ----
    std::vector<std::vector<float>> audio;     // the host's audio source, per channel
    // Fails the read that finds `reads` at 0, so it must be set before that read; a retry sees a
    // count of 1 and succeeds.
    std::atomic<bool> fail_first_read{false};
    std::atomic<bool> hold_reads{false};       // reads wait until released
    std::mutex hold_lock;
    std::condition_variable hold_wake;
    // Counts failed reads too, but a held read only once it is released.
    std::atomic<int> reads{0};
    std::atomic<int> readers_made{0};
    std::atomic<int> readers_destroyed{0};

    // ---- archiving ----
    std::vector<std::uint8_t> archive;
    bool refuse_writes = false;

    // ---- content ----
    std::vector<abi::ContentTempoEntry> tempo;
    std::vector<abi::ContentBarSignature> bars;
    std::vector<abi::ContentKeySignature> keys;
    std::vector<abi::ContentChord> chords;

    // ---- model updates ----
    std::mutex notes_lock;
    // Filled by the plug-in's callbacks under `notes_lock`; use `taken_notifications` or `count`
    // rather than reading it while the plug-in may still notify.
    std::vector<std::string> notifications;
    std::vector<float> progress;

    // `instance` points at these members, so this object must stay in place and outlive the
    // document controller made from it.
    abi::AudioAccessControllerInterface audio_table{};
    abi::ArchivingControllerInterface archive_table{};
    abi::ContentAccessControllerInterface content_table{};
    abi::ModelUpdateControllerInterface model_table{};
    abi::DocumentControllerHostInstance instance{};

    AraHost();
    // The flag is cleared before the lock is taken. A reader that saw it still set holds the lock
    // until it sleeps, so the notify cannot fall between its check and its wait and leave it
    // asleep.
    void release_reads() {
        hold_reads.store(false);
        std::lock_guard lock(hold_lock);
        hold_wake.notify_all();
    }
    // Copies and clears under one lock, so a notification arriving meanwhile lands either in this
    // result or in the next. `progress` is not cleared.
    std::vector<std::string> taken_notifications() {
        std::lock_guard lock(notes_lock);
        auto out = notifications;
        notifications.clear();
        return out;
    }
    // Matches whole lines, so progress must be asked for with its state number, as in "progress
    // 1". Counts since the last `taken_notifications` and removes nothing.
    int count(const std::string& what) {
        std::lock_guard lock(notes_lock);
        int n = 0;
        for (const auto& line : notifications) n += line == what;
        return n;
    }
};

/// A note event read out of its packed record, with every field aligned for comparing.
struct Note {
    float frequency;
    abi::PitchNumber pitch;
    float volume;
    double start, attack, duration, signal;
};

// Copies the bytes out first because a packed record may sit at an address its fields could not be
// read from directly. `event` must point at a whole ContentNote.
inline Note unpacked(const void* event) {
    abi::ContentNote packed;
    std::memcpy(&packed, event, sizeof packed);
    // The values are matched to Note's fields by position, so the two orders must change together.
    return Note{packed.frequency,     packed.pitchNumber,  packed.volume,        packed.startPosition,
                packed.attackDuration, packed.noteDuration, packed.signalDuration};
}

inline AraHost* of(abi::Ref ref) { return static_cast<AraHost*>(ref); }

inline AraHost::AraHost() {
    audio_table.structSize = sizeof audio_table;
    audio_table.createAudioReaderForSource = [](abi::Ref host, abi::Ref, abi::Bool) -> abi::Ref {
        of(host)->readers_made.fetch_add(1);
        // The reader carries no state; the int merely gives a unique non-null handle, freed in
        // `destroyAudioReader`.
        return new int(0);
    };
    audio_table.readAudioSamples = [](abi::Ref host, abi::Ref, abi::SamplePosition pos, abi::SampleCount n,
                                      void* const buffers[]) -> abi::Bool {
        AraHost& h = *of(host);
        if (h.hold_reads.load()) {
            std::unique_lock lock(h.hold_lock);
            // The flag is checked again under the lock, which covers a release since the check
            // above and spurious wake-ups.
            h.hold_wake.wait(lock, [&] { return !h.hold_reads.load(); });
        }
        // fetch_add gives the count before this call, so exactly one read gets index 0 even when
        // several threads read at once.
        const int index = h.reads.fetch_add(1);
        if (index == 0 && h.fail_first_read.load()) return abi::kFalse;
        // Loops over the host's channels, so the caller must pass at least that many buffers of n
        // floats.
        for (std::size_t ch = 0; ch < h.audio.size(); ++ch) {
            auto* out = static_cast<float*>(buffers[ch]);
            for (abi::SampleCount i = 0; i < n; ++i) {
                // Positions outside the audio read as silence. With 48000 samples, a read of 2 at
                // 47999 gives the last sample, then 0; a negative position turns into a huge index
                // and also gives 0.
                const auto at = static_cast<std::size_t>(pos + i);
                out[i] = at < h.audio[ch].size() ? h.audio[ch][at] : 0.0f;
            }
        }
        return abi::kTrue;
    };
    audio_table.destroyAudioReader = [](abi::Ref host, abi::Ref reader) {
        of(host)->readers_destroyed.fetch_add(1);
        delete static_cast<int*>(reader);
    };

    archive_table.structSize = sizeof archive_table;
    archive_table.getArchiveSize = [](abi::Ref host, abi::Ref) -> abi::Size { return of(host)->archive.size(); };
    archive_table.readBytesFromArchive = [](abi::Ref host, abi::Ref, abi::Size pos, abi::Size n, std::uint8_t* out) -> abi::Bool {
        auto& bytes = of(host)->archive;
        // A range running past the end is refused whole: with 10 bytes stored, 4 bytes at position
        // 8 copy nothing.
        if (pos + n > bytes.size()) return abi::kFalse;
        std::memcpy(out, bytes.data() + pos, n);
        return abi::kTrue;
    };
    archive_table.writeBytesToArchive = [](abi::Ref host, abi::Ref, abi::Size pos, abi::Size n,
                                           const std::uint8_t* in) -> abi::Bool {
        AraHost& h = *of(host);
        if (h.refuse_writes) return abi::kFalse;
        // Grows to fit and never shrinks: 4 bytes at position 8 of a 10-byte archive make it 12. A
        // skipped gap is filled with zeros.
        if (h.archive.size() < pos + n) h.archive.resize(pos + n);
        std::memcpy(h.archive.data() + pos, in, n);
        return abi::kTrue;
    };

    // A content reader is the address of one of the canned lists, with its record size.
    struct Reader {
        // Borrowed from the host's vector, so that list must not change while a reader on it
        // exists.
        const void* data;
        std::size_t size;
        std::size_t count;
    };
    content_table.structSize = sizeof content_table;
    content_table.isMusicalContextContentAvailable = [](abi::Ref host, abi::Ref, abi::ContentType type) -> abi::Bool {
        AraHost& h = *of(host);
        switch (type) {
            case abi::kContentTypeTempoEntries: return !h.tempo.empty();
            case abi::kContentTypeBarSignatures: return !h.bars.empty();
            case abi::kContentTypeKeySignatures: return !h.keys.empty();
            case abi::kContentTypeSheetChords: return !h.chords.empty();
            default: return abi::kFalse;
        }
    };
    content_table.createMusicalContextContentReader = [](abi::Ref host, abi::Ref, abi::ContentType type,
                                                         const abi::ContentTimeRange*) -> abi::Ref {
        AraHost& h = *of(host);
        switch (type) {
            case abi::kContentTypeTempoEntries: return new Reader{h.tempo.data(), sizeof(abi::ContentTempoEntry), h.tempo.size()};
            case abi::kContentTypeBarSignatures: return new Reader{h.bars.data(), sizeof(abi::ContentBarSignature), h.bars.size()};
            case abi::kContentTypeKeySignatures: return new Reader{h.keys.data(), sizeof(abi::ContentKeySignature), h.keys.size()};
            case abi::kContentTypeSheetChords: return new Reader{h.chords.data(), sizeof(abi::ContentChord), h.chords.size()};
            default: return nullptr;
        }
    };
    content_table.getContentReaderEventCount = [](abi::Ref, abi::Ref reader) -> abi::Int32 {
        return static_cast<abi::Int32>(static_cast<Reader*>(reader)->count);
    };
    content_table.getContentReaderDataForEvent = [](abi::Ref, abi::Ref reader, abi::Int32 index) -> const void* {
        auto* r = static_cast<Reader*>(reader);
        // Steps by the record size, so index 2 of 16-byte records lies 32 bytes in. The index is
        // not checked; it must be from 0 to below the event count.
        return static_cast<const std::uint8_t*>(r->data) + r->size * static_cast<std::size_t>(index);
    };
    content_table.destroyContentReader = [](abi::Ref, abi::Ref reader) { delete static_cast<Reader*>(reader); };

    model_table.structSize = sizeof model_table;
    model_table.notifyAudioSourceAnalysisProgress = [](abi::Ref host, abi::Ref, abi::Int32 state, float value) {
        AraHost& h = *of(host);
        // One lock covers both pushes, so the state line and its value are recorded together.
        std::lock_guard lock(h.notes_lock);
        h.notifications.push_back("progress " + std::to_string(state));
        h.progress.push_back(value);
    };
    model_table.notifyAudioSourceContentChanged = [](abi::Ref host, abi::Ref, const abi::ContentTimeRange*,
                                                     abi::ContentUpdateFlags) {
        std::lock_guard lock(of(host)->notes_lock);
        of(host)->notifications.push_back("source content");
    };
    model_table.notifyAudioModificationContentChanged = [](abi::Ref host, abi::Ref, const abi::ContentTimeRange*,
                                                           abi::ContentUpdateFlags) {
        std::lock_guard lock(of(host)->notes_lock);
        of(host)->notifications.push_back("modification content");
    };
    model_table.notifyDocumentDataChanged = [](abi::Ref host) {
        std::lock_guard lock(of(host)->notes_lock);
        of(host)->notifications.push_back("document data");
    };

    instance.structSize = sizeof instance;
    instance.audioAccessControllerHostRef = this;
    instance.audioAccessControllerInterface = &audio_table;
    instance.archivingControllerHostRef = this;
    instance.archivingControllerInterface = &archive_table;
    instance.contentAccessControllerHostRef = this;
    instance.contentAccessControllerInterface = &content_table;
    instance.modelUpdateControllerHostRef = this;
    instance.modelUpdateControllerInterface = &model_table;
}

}  // namespace ara_test
