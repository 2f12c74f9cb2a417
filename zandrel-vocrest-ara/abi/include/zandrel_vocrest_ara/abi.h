// Our declarations of the ARA 2 records, tables and constants the document controller, the
// plug-in extension and the host exchange, in the C calling form of Linux x86-64. Every record
// that crosses the boundary is byte-packed: no padding between members and none at the end,
// so a member follows the one before it directly (an Int32 after the 8-byte structSize sits at
// 8, the double after it at 12). Every size and offset is fixed here by static_assert; a test
// pins them again from the interface's published offsets. Records and tables are read only up
// to their structSize: a host whose record is shorter lacks the members past its end. A Bool is
// a 32-bit integer everywhere it appears (return values, parameters, members), 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zandrel_vocrest_ara::abi {

#pragma pack(push, 1)

using Int32 = std::int32_t;
using Bool = Int32;
using SampleCount = std::int64_t;
using SamplePosition = std::int64_t;
using Size = std::size_t;
using TimePosition = double;
using TimeDuration = double;
using QuarterPosition = double;
using SampleRate = double;
using ChannelCount = std::int32_t;
using Utf8String = const char*;
using PersistentId = const char*;
using ContentType = std::int32_t;
using ContentGrade = std::int32_t;
using ContentUpdateFlags = std::int32_t;
using PlaybackTransformationFlags = std::int32_t;
using PlugInInstanceRoleFlags = std::int32_t;
using ApiGeneration = std::int32_t;
using CircleOfFifthsIndex = std::int32_t;
using PitchNumber = std::int32_t;

/// Every object reference is an opaque pointer; the side that made it knows what it points to.
using Ref = void*;

inline constexpr Bool kTrue = 1;
inline constexpr Bool kFalse = 0;

inline constexpr ApiGeneration kApiGeneration2_0_Final = 4;   // the oldest generation we speak
inline constexpr ApiGeneration kApiGeneration2_3_Final = 6;   // the newest

inline constexpr ContentType kContentTypeNotes = 10;
inline constexpr ContentType kContentTypeTempoEntries = 20;
inline constexpr ContentType kContentTypeBarSignatures = 21;
inline constexpr ContentType kContentTypeKeySignatures = 42;
inline constexpr ContentType kContentTypeSheetChords = 45;

inline constexpr ContentGrade kContentGradeInitial = 0;
inline constexpr ContentGrade kContentGradeDetected = 1;

inline constexpr ContentUpdateFlags kContentUpdateEverythingChanged = 0;
inline constexpr ContentUpdateFlags kContentUpdateSignalScopeRemainsUnchanged = 1;

inline constexpr PlugInInstanceRoleFlags kPlaybackRendererRole = 1;
inline constexpr PlugInInstanceRoleFlags kEditorRendererRole = 2;
inline constexpr PlugInInstanceRoleFlags kEditorViewRole = 4;

inline constexpr Int32 kAnalysisProgressStarted = 0;
inline constexpr Int32 kAnalysisProgressUpdated = 1;
inline constexpr Int32 kAnalysisProgressCompleted = 2;

// ---- plain records ---------------------------------------------------------------------------

struct ContentTimeRange {
    TimePosition start;
    TimeDuration duration;
};
static_assert(sizeof(ContentTimeRange) == 16 && offsetof(ContentTimeRange, duration) == 8);

struct AssertFunction;   // never used: the host's assert hook is not read

struct InterfaceConfiguration {
    Size structSize;
    ApiGeneration desiredApiGeneration;
    void* assertFunctionAddress;
};
static_assert(sizeof(InterfaceConfiguration) == 20 && offsetof(InterfaceConfiguration, assertFunctionAddress) == 12);

/// A colour the host shows an object in: red, green and blue from 0 to 1.
struct Color {
    float r;
    float g;
    float b;
};
static_assert(sizeof(Color) == 12);

struct DocumentProperties {
    Size structSize;
    Utf8String name;
};
static_assert(sizeof(DocumentProperties) == 16);

struct MusicalContextProperties {
    Size structSize;
    Utf8String name;
    Int32 orderIndex;
    const Color* color;
};
static_assert(sizeof(MusicalContextProperties) == 28 && offsetof(MusicalContextProperties, orderIndex) == 16 &&
              offsetof(MusicalContextProperties, color) == 20);

struct RegionSequenceProperties {
    Size structSize;
    Utf8String name;
    Int32 orderIndex;
    Ref musicalContextRef;
    const Color* color;
};
static_assert(sizeof(RegionSequenceProperties) == 36 && offsetof(RegionSequenceProperties, orderIndex) == 16 &&
              offsetof(RegionSequenceProperties, musicalContextRef) == 20 &&
              offsetof(RegionSequenceProperties, color) == 28);

struct AudioSourceProperties {
    Size structSize;
    Utf8String name;
    PersistentId persistentID;
    SampleCount sampleCount;
    SampleRate sampleRate;
    ChannelCount channelCount;
    Bool merits64BitSamples;
    Int32 channelArrangementDataType;   // not read: channels are taken in the host's order
    const void* channelArrangement;
};
static_assert(sizeof(AudioSourceProperties) == 60 && offsetof(AudioSourceProperties, persistentID) == 16 &&
              offsetof(AudioSourceProperties, sampleCount) == 24 && offsetof(AudioSourceProperties, sampleRate) == 32 &&
              offsetof(AudioSourceProperties, channelCount) == 40 &&
              offsetof(AudioSourceProperties, merits64BitSamples) == 44 &&
              offsetof(AudioSourceProperties, channelArrangementDataType) == 48 &&
              offsetof(AudioSourceProperties, channelArrangement) == 52);

struct AudioModificationProperties {
    Size structSize;
    Utf8String name;
    PersistentId persistentID;
};
static_assert(sizeof(AudioModificationProperties) == 24 && offsetof(AudioModificationProperties, persistentID) == 16);

struct PlaybackRegionProperties {
    Size structSize;
    PlaybackTransformationFlags transformationFlags;
    TimePosition startInModificationTime;
    TimeDuration durationInModificationTime;
    TimePosition startInPlaybackTime;
    TimeDuration durationInPlaybackTime;
    Ref musicalContextRef;
    Ref regionSequenceRef;
    Utf8String name;
    const Color* color;
};
static_assert(sizeof(PlaybackRegionProperties) == 76 && offsetof(PlaybackRegionProperties, transformationFlags) == 8 &&
              offsetof(PlaybackRegionProperties, startInModificationTime) == 12 &&
              offsetof(PlaybackRegionProperties, durationInModificationTime) == 20 &&
              offsetof(PlaybackRegionProperties, startInPlaybackTime) == 28 &&
              offsetof(PlaybackRegionProperties, durationInPlaybackTime) == 36 &&
              offsetof(PlaybackRegionProperties, musicalContextRef) == 44 &&
              offsetof(PlaybackRegionProperties, regionSequenceRef) == 52 &&
              offsetof(PlaybackRegionProperties, name) == 60 && offsetof(PlaybackRegionProperties, color) == 68);

struct ProcessingAlgorithmProperties {
    Size structSize;
    PersistentId persistentID;
    Utf8String name;
};
static_assert(sizeof(ProcessingAlgorithmProperties) == 24);

struct ViewSelection {
    Size structSize;
    Size playbackRegionRefsCount;
    const Ref* playbackRegionRefs;
    Size regionSequenceRefsCount;
    const Ref* regionSequenceRefs;
    const ContentTimeRange* timeRange;
};
static_assert(sizeof(ViewSelection) == 48 && offsetof(ViewSelection, playbackRegionRefs) == 16 &&
              offsetof(ViewSelection, timeRange) == 40);

// ---- content records ---------------------------------------------------------------------------

struct ContentNote {
    float frequency;
    PitchNumber pitchNumber;
    float volume;
    TimePosition startPosition;
    TimeDuration attackDuration;
    TimeDuration noteDuration;
    TimeDuration signalDuration;
};
struct ContentTempoEntry {
    TimePosition timePosition;
    QuarterPosition quarterPosition;
};
struct ContentBarSignature {
    Int32 numerator;
    Int32 denominator;
    QuarterPosition position;
};
struct ContentChord {
    CircleOfFifthsIndex root;
    CircleOfFifthsIndex bass;
    std::uint8_t intervals[12];
    Utf8String name;
    QuarterPosition position;
};
struct ContentKeySignature {
    CircleOfFifthsIndex root;
    std::uint8_t intervals[12];
    Utf8String name;
    QuarterPosition position;
};
static_assert(sizeof(ContentNote) == 44 && offsetof(ContentNote, pitchNumber) == 4 && offsetof(ContentNote, volume) == 8 &&
              offsetof(ContentNote, startPosition) == 12 && offsetof(ContentNote, attackDuration) == 20 &&
              offsetof(ContentNote, noteDuration) == 28 && offsetof(ContentNote, signalDuration) == 36);
static_assert(sizeof(ContentTempoEntry) == 16 && offsetof(ContentTempoEntry, quarterPosition) == 8);
static_assert(sizeof(ContentBarSignature) == 16 && offsetof(ContentBarSignature, denominator) == 4 &&
              offsetof(ContentBarSignature, position) == 8);
static_assert(sizeof(ContentChord) == 36 && offsetof(ContentChord, bass) == 4 && offsetof(ContentChord, intervals) == 8 &&
              offsetof(ContentChord, name) == 20 && offsetof(ContentChord, position) == 28);
static_assert(sizeof(ContentKeySignature) == 32 && offsetof(ContentKeySignature, intervals) == 4 &&
              offsetof(ContentKeySignature, name) == 16 && offsetof(ContentKeySignature, position) == 24);

// ---- host interfaces ---------------------------------------------------------------------------

struct AudioAccessControllerInterface {
    Size structSize;
    Ref (*createAudioReaderForSource)(Ref controllerHostRef, Ref audioSourceHostRef, Bool use64BitSamples);
    Bool (*readAudioSamples)(Ref controllerHostRef, Ref readerHostRef, SamplePosition samplePosition,
                             SampleCount samplesPerChannel, void* const buffers[]);
    void (*destroyAudioReader)(Ref controllerHostRef, Ref readerHostRef);
};
static_assert(sizeof(AudioAccessControllerInterface) == 32 &&
              offsetof(AudioAccessControllerInterface, readAudioSamples) == 16);

struct ArchivingControllerInterface {
    Size structSize;
    Size (*getArchiveSize)(Ref controllerHostRef, Ref archiveReaderHostRef);
    Bool (*readBytesFromArchive)(Ref controllerHostRef, Ref archiveReaderHostRef, Size position, Size length,
                                 std::uint8_t buffer[]);
    Bool (*writeBytesToArchive)(Ref controllerHostRef, Ref archiveWriterHostRef, Size position, Size length,
                                const std::uint8_t buffer[]);
    void (*notifyDocumentArchivingProgress)(Ref controllerHostRef, float value);
    void (*notifyDocumentUnarchivingProgress)(Ref controllerHostRef, float value);
    PersistentId (*getDocumentArchiveID)(Ref controllerHostRef, Ref archiveReaderHostRef);
};
static_assert(sizeof(ArchivingControllerInterface) == 56 &&
              offsetof(ArchivingControllerInterface, writeBytesToArchive) == 24);

struct ContentAccessControllerInterface {
    Size structSize;
    Bool (*isMusicalContextContentAvailable)(Ref controllerHostRef, Ref musicalContextHostRef, ContentType type);
    ContentGrade (*getMusicalContextContentGrade)(Ref controllerHostRef, Ref musicalContextHostRef, ContentType type);
    Ref (*createMusicalContextContentReader)(Ref controllerHostRef, Ref musicalContextHostRef, ContentType type,
                                             const ContentTimeRange* range);
    Bool (*isAudioSourceContentAvailable)(Ref controllerHostRef, Ref audioSourceHostRef, ContentType type);
    ContentGrade (*getAudioSourceContentGrade)(Ref controllerHostRef, Ref audioSourceHostRef, ContentType type);
    Ref (*createAudioSourceContentReader)(Ref controllerHostRef, Ref audioSourceHostRef, ContentType type,
                                          const ContentTimeRange* range);
    Int32 (*getContentReaderEventCount)(Ref controllerHostRef, Ref contentReaderHostRef);
    const void* (*getContentReaderDataForEvent)(Ref controllerHostRef, Ref contentReaderHostRef, Int32 eventIndex);
    void (*destroyContentReader)(Ref controllerHostRef, Ref contentReaderHostRef);
};
static_assert(sizeof(ContentAccessControllerInterface) == 80 &&
              offsetof(ContentAccessControllerInterface, createMusicalContextContentReader) == 24 &&
              offsetof(ContentAccessControllerInterface, getContentReaderEventCount) == 56 &&
              offsetof(ContentAccessControllerInterface, destroyContentReader) == 72);

struct ModelUpdateControllerInterface {
    Size structSize;
    void (*notifyAudioSourceAnalysisProgress)(Ref controllerHostRef, Ref audioSourceHostRef, Int32 state, float value);
    void (*notifyAudioSourceContentChanged)(Ref controllerHostRef, Ref audioSourceHostRef,
                                            const ContentTimeRange* range, ContentUpdateFlags flags);
    void (*notifyAudioModificationContentChanged)(Ref controllerHostRef, Ref audioModificationHostRef,
                                                  const ContentTimeRange* range, ContentUpdateFlags flags);
    void (*notifyPlaybackRegionContentChanged)(Ref controllerHostRef, Ref playbackRegionHostRef,
                                               const ContentTimeRange* range, ContentUpdateFlags flags);
    void (*notifyDocumentDataChanged)(Ref controllerHostRef);
};
static_assert(sizeof(ModelUpdateControllerInterface) == 48 &&
              offsetof(ModelUpdateControllerInterface, notifyAudioModificationContentChanged) == 24 &&
              offsetof(ModelUpdateControllerInterface, notifyDocumentDataChanged) == 40);

struct PlaybackControllerInterface;   // not called: the plug-in never drives the host's transport

struct DocumentControllerHostInstance {
    Size structSize;
    Ref audioAccessControllerHostRef;
    const AudioAccessControllerInterface* audioAccessControllerInterface;
    Ref archivingControllerHostRef;
    const ArchivingControllerInterface* archivingControllerInterface;
    Ref contentAccessControllerHostRef;
    const ContentAccessControllerInterface* contentAccessControllerInterface;
    Ref modelUpdateControllerHostRef;
    const ModelUpdateControllerInterface* modelUpdateControllerInterface;
    Ref playbackControllerHostRef;
    const PlaybackControllerInterface* playbackControllerInterface;
};
static_assert(sizeof(DocumentControllerHostInstance) == 88 &&
              offsetof(DocumentControllerHostInstance, archivingControllerHostRef) == 24 &&
              offsetof(DocumentControllerHostInstance, modelUpdateControllerInterface) == 64 &&
              offsetof(DocumentControllerHostInstance, playbackControllerInterface) == 80);

/// True when a table of `struct_size` bytes reaches the end of the member at `offset` of
/// `width` bytes, so that the member may be read.
constexpr bool covers(Size struct_size, Size offset, Size width = sizeof(void*)) { return struct_size >= offset + width; }

// ---- the plug-in's document controller ---------------------------------------------------------

using DocumentControllerRef = Ref;

struct DocumentControllerInterface {
    Size structSize;
    void (*destroyDocumentController)(DocumentControllerRef);
    const struct Factory* (*getFactory)(DocumentControllerRef);
    void (*beginEditing)(DocumentControllerRef);
    void (*endEditing)(DocumentControllerRef);
    void (*notifyModelUpdates)(DocumentControllerRef);
    Bool (*beginRestoringDocumentFromArchive)(DocumentControllerRef, Ref archiveReaderHostRef);
    Bool (*endRestoringDocumentFromArchive)(DocumentControllerRef, Ref archiveReaderHostRef);
    Bool (*storeDocumentToArchive)(DocumentControllerRef, Ref archiveWriterHostRef);
    void (*updateDocumentProperties)(DocumentControllerRef, const DocumentProperties*);
    Ref (*createMusicalContext)(DocumentControllerRef, Ref hostRef, const MusicalContextProperties*);
    void (*updateMusicalContextProperties)(DocumentControllerRef, Ref context, const MusicalContextProperties*);
    void (*updateMusicalContextContent)(DocumentControllerRef, Ref context, const ContentTimeRange*, ContentUpdateFlags);
    void (*destroyMusicalContext)(DocumentControllerRef, Ref context);
    Ref (*createAudioSource)(DocumentControllerRef, Ref hostRef, const AudioSourceProperties*);
    void (*updateAudioSourceProperties)(DocumentControllerRef, Ref source, const AudioSourceProperties*);
    void (*updateAudioSourceContent)(DocumentControllerRef, Ref source, const ContentTimeRange*, ContentUpdateFlags);
    void (*enableAudioSourceSamplesAccess)(DocumentControllerRef, Ref source, Bool enable);
    void (*deactivateAudioSourceForUndoHistory)(DocumentControllerRef, Ref source, Bool deactivate);
    void (*destroyAudioSource)(DocumentControllerRef, Ref source);
    Ref (*createAudioModification)(DocumentControllerRef, Ref source, Ref hostRef, const AudioModificationProperties*);
    Ref (*cloneAudioModification)(DocumentControllerRef, Ref modification, Ref hostRef,
                                  const AudioModificationProperties*);
    void (*updateAudioModificationProperties)(DocumentControllerRef, Ref modification, const AudioModificationProperties*);
    void (*deactivateAudioModificationForUndoHistory)(DocumentControllerRef, Ref modification, Bool deactivate);
    void (*destroyAudioModification)(DocumentControllerRef, Ref modification);
    Ref (*createPlaybackRegion)(DocumentControllerRef, Ref modification, Ref hostRef, const PlaybackRegionProperties*);
    void (*updatePlaybackRegionProperties)(DocumentControllerRef, Ref region, const PlaybackRegionProperties*);
    void (*destroyPlaybackRegion)(DocumentControllerRef, Ref region);
    Bool (*isAudioSourceContentAvailable)(DocumentControllerRef, Ref source, ContentType);
    Bool (*isAudioSourceContentAnalysisIncomplete)(DocumentControllerRef, Ref source, ContentType);
    void (*requestAudioSourceContentAnalysis)(DocumentControllerRef, Ref source, Size count, const ContentType* types);
    ContentGrade (*getAudioSourceContentGrade)(DocumentControllerRef, Ref source, ContentType);
    Ref (*createAudioSourceContentReader)(DocumentControllerRef, Ref source, ContentType, const ContentTimeRange*);
    Bool (*isAudioModificationContentAvailable)(DocumentControllerRef, Ref modification, ContentType);
    ContentGrade (*getAudioModificationContentGrade)(DocumentControllerRef, Ref modification, ContentType);
    Ref (*createAudioModificationContentReader)(DocumentControllerRef, Ref modification, ContentType,
                                                const ContentTimeRange*);
    Bool (*isPlaybackRegionContentAvailable)(DocumentControllerRef, Ref region, ContentType);
    ContentGrade (*getPlaybackRegionContentGrade)(DocumentControllerRef, Ref region, ContentType);
    Ref (*createPlaybackRegionContentReader)(DocumentControllerRef, Ref region, ContentType, const ContentTimeRange*);
    Int32 (*getContentReaderEventCount)(DocumentControllerRef, Ref reader);
    const void* (*getContentReaderDataForEvent)(DocumentControllerRef, Ref reader, Int32 index);
    void (*destroyContentReader)(DocumentControllerRef, Ref reader);
    Ref (*createRegionSequence)(DocumentControllerRef, Ref hostRef, const RegionSequenceProperties* properties);
    void (*updateRegionSequenceProperties)(DocumentControllerRef, Ref sequence, const RegionSequenceProperties* properties);
    void (*destroyRegionSequence)(DocumentControllerRef, Ref sequence);
    void (*getPlaybackRegionHeadAndTailTime)(DocumentControllerRef, Ref region, TimeDuration* head, TimeDuration* tail);
    Bool (*restoreObjectsFromArchive)(DocumentControllerRef, Ref archiveReaderHostRef, const void* filter);
    Bool (*storeObjectsToArchive)(DocumentControllerRef, Ref archiveWriterHostRef, const void* filter);
    Int32 (*getProcessingAlgorithmsCount)(DocumentControllerRef);
    const ProcessingAlgorithmProperties* (*getProcessingAlgorithmProperties)(DocumentControllerRef, Int32 index);
    Int32 (*getProcessingAlgorithmForAudioSource)(DocumentControllerRef, Ref source);
    void (*requestProcessingAlgorithmForAudioSource)(DocumentControllerRef, Ref source, Int32 index);
    Bool (*isLicensedForCapabilities)(DocumentControllerRef, Bool runModalActivationDialogIfNeeded,
                                      Size contentTypesCount, const ContentType* contentTypes,
                                      PlaybackTransformationFlags transformationFlags);
    Bool (*storeAudioSourceToAudioFileChunk)(DocumentControllerRef, Ref archiveWriterHostRef, Ref source,
                                             PersistentId* documentArchiveID, Bool* openAutomatically);
    Bool (*isAudioModificationPreservingAudioSourceSignal)(DocumentControllerRef, Ref modification);
};
static_assert(sizeof(DocumentControllerInterface) == 8 + 54 * 8);
static_assert(offsetof(DocumentControllerInterface, notifyModelUpdates) == 40 &&
              offsetof(DocumentControllerInterface, storeDocumentToArchive) == 64 &&
              offsetof(DocumentControllerInterface, createAudioSource) == 112 &&
              offsetof(DocumentControllerInterface, createPlaybackRegion) == 200 &&
              offsetof(DocumentControllerInterface, getContentReaderEventCount) == 312 &&
              offsetof(DocumentControllerInterface, restoreObjectsFromArchive) == 368 &&
              offsetof(DocumentControllerInterface, isLicensedForCapabilities) == 416 &&
              offsetof(DocumentControllerInterface, storeAudioSourceToAudioFileChunk) == 424 &&
              offsetof(DocumentControllerInterface, isAudioModificationPreservingAudioSourceSignal) == 432);

struct DocumentControllerInstance {
    Size structSize;
    DocumentControllerRef documentControllerRef;
    const DocumentControllerInterface* documentControllerInterface;
};
static_assert(sizeof(DocumentControllerInstance) == 24);

// ---- the factory -------------------------------------------------------------------------------

struct Factory {
    Size structSize;
    ApiGeneration lowestSupportedApiGeneration;
    ApiGeneration highestSupportedApiGeneration;
    PersistentId factoryID;
    void (*initializeARAWithConfiguration)(const InterfaceConfiguration*);
    void (*uninitializeARA)();
    Utf8String plugInName;
    Utf8String manufacturerName;
    Utf8String informationURL;
    Utf8String version;
    const DocumentControllerInstance* (*createDocumentControllerWithDocument)(const DocumentControllerHostInstance*,
                                                                               const DocumentProperties*);
    PersistentId documentArchiveID;
    Size compatibleDocumentArchiveIDsCount;
    const PersistentId* compatibleDocumentArchiveIDs;
    Size analyzeableContentTypesCount;
    const ContentType* analyzeableContentTypes;
    PlaybackTransformationFlags supportedPlaybackTransformationFlags;
    Bool supportsStoringAudioFileChunks;
};
static_assert(sizeof(Factory) == 128 && offsetof(Factory, lowestSupportedApiGeneration) == 8 &&
              offsetof(Factory, factoryID) == 16 && offsetof(Factory, createDocumentControllerWithDocument) == 72 &&
              offsetof(Factory, documentArchiveID) == 80 && offsetof(Factory, compatibleDocumentArchiveIDs) == 96 &&
              offsetof(Factory, analyzeableContentTypes) == 112 &&
              offsetof(Factory, supportedPlaybackTransformationFlags) == 120 &&
              offsetof(Factory, supportsStoringAudioFileChunks) == 124);

// ---- the plug-in extension of a bound instance ---------------------------------------------------

struct PlaybackRendererInterface {
    Size structSize;
    void (*addPlaybackRegion)(Ref playbackRendererRef, Ref region);
    void (*removePlaybackRegion)(Ref playbackRendererRef, Ref region);
};
static_assert(sizeof(PlaybackRendererInterface) == 24);

struct EditorRendererInterface {
    Size structSize;
    void (*addPlaybackRegion)(Ref editorRendererRef, Ref region);
    void (*removePlaybackRegion)(Ref editorRendererRef, Ref region);
    void (*addRegionSequence)(Ref editorRendererRef, Ref sequence);
    void (*removeRegionSequence)(Ref editorRendererRef, Ref sequence);
};
static_assert(sizeof(EditorRendererInterface) == 40);

struct EditorViewInterface {
    Size structSize;
    void (*notifySelection)(Ref editorViewRef, const ViewSelection* selection);
    void (*notifyHideRegionSequences)(Ref editorViewRef, Size count, const Ref* sequences);
};
static_assert(sizeof(EditorViewInterface) == 24);

/// The older, single-region face of an extension.
struct PlugInExtensionInterface {
    Size structSize;
    void (*setPlaybackRegion)(Ref plugInExtensionRef, Ref region);
    void (*removePlaybackRegion)(Ref plugInExtensionRef, Ref region);
};
static_assert(sizeof(PlugInExtensionInterface) == 24);

struct PlugInExtensionInstance {
    Size structSize;
    Ref plugInExtensionRef;
    const PlugInExtensionInterface* plugInExtensionInterface;
    Ref playbackRendererRef;
    const PlaybackRendererInterface* playbackRendererInterface;
    Ref editorRendererRef;
    const EditorRendererInterface* editorRendererInterface;
    Ref editorViewRef;
    const EditorViewInterface* editorViewInterface;
};
static_assert(sizeof(PlugInExtensionInstance) == 72 && offsetof(PlugInExtensionInstance, playbackRendererRef) == 24 &&
              offsetof(PlugInExtensionInstance, editorViewInterface) == 64);

#pragma pack(pop)

}  // namespace zandrel_vocrest_ara::abi
