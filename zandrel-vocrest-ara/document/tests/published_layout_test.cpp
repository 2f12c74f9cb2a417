// Every record and table the plug-in and an ARA host exchange, pinned to the interface's
// published sizes and offsets on x86-64: every record is packed to 1 byte, so a member follows
// the one before it directly, and a Bool is a 32-bit signed integer wherever it appears. The numbers are written out here from the published layout, not
// computed from our declarations: a member moved, a slot left out or padding let in breaks the
// build here.
#include <gtest/gtest.h>

#include <cstddef>

#include "zandrel_vocrest_ara/abi.h"
#include "zandrel_vocrest_ara/controller.h"

namespace {

using namespace zandrel_vocrest_ara::abi;

// The message is built from the record and member names, so a failed build names the moved member.
// The macro leaves out the closing semicolon, which each use supplies.
#define AT(record, member, offset) static_assert(offsetof(record, member) == (offset), #record "::" #member)

// ---- the Bool: 4 bytes, signed, false 0 and true 1 ----
static_assert(sizeof(Bool) == 4 && Bool(-1) < Bool(0));
static_assert(kFalse == 0 && kTrue == 1);

// ---- records the host hands over ----
static_assert(sizeof(InterfaceConfiguration) == 20);
// The eight bytes ahead of this member hold the record's own size, and the other property records
// start the same way. The generation takes 4 bytes, so the 8-byte address follows at 12 and ends
// at 20; natural alignment would have pushed it to 16.
AT(InterfaceConfiguration, desiredApiGeneration, 8);
AT(InterfaceConfiguration, assertFunctionAddress, 12);

static_assert(sizeof(DocumentProperties) == 16);
AT(DocumentProperties, name, 8);

// orderIndex ends at 20 and color follows directly, giving 20 + 8 = 28. With default padding color
// would sit at 24 and the record would grow to 32.
static_assert(sizeof(MusicalContextProperties) == 28);
AT(MusicalContextProperties, name, 8);
AT(MusicalContextProperties, orderIndex, 16);
AT(MusicalContextProperties, color, 20);

static_assert(sizeof(RegionSequenceProperties) == 36);
AT(RegionSequenceProperties, name, 8);
AT(RegionSequenceProperties, orderIndex, 16);
// Starts right after the 4-byte orderIndex, at an address that is not a multiple of 8. Losing the
// packing would shift this member and color by 4 each.
AT(RegionSequenceProperties, musicalContextRef, 20);
AT(RegionSequenceProperties, color, 28);

// Four 4-byte members run from 40 to 56 less the last: channelCount, merits64BitSamples and
// channelArrangementDataType fill 40 to 52, then an 8-byte channelArrangement ends the record at
// 60.
static_assert(sizeof(AudioSourceProperties) == 60);
AT(AudioSourceProperties, name, 8);
AT(AudioSourceProperties, persistentID, 16);
AT(AudioSourceProperties, sampleCount, 24);
AT(AudioSourceProperties, sampleRate, 32);
AT(AudioSourceProperties, channelCount, 40);
AT(AudioSourceProperties, merits64BitSamples, 44);
// Checks the width by itself, since with padding a one-byte flag could still leave the next member
// at 48.
static_assert(sizeof(AudioSourceProperties::merits64BitSamples) == 4);
AT(AudioSourceProperties, channelArrangementDataType, 48);
AT(AudioSourceProperties, channelArrangement, 52);

static_assert(sizeof(AudioModificationProperties) == 24);
AT(AudioModificationProperties, name, 8);
AT(AudioModificationProperties, persistentID, 16);

// The 4-byte flags put every later member at 4 past a multiple of 8. Four 8-byte times fill 12 to
// 44, two refs reach 60, and name and color end at 76.
static_assert(sizeof(PlaybackRegionProperties) == 76);
AT(PlaybackRegionProperties, transformationFlags, 8);
AT(PlaybackRegionProperties, startInModificationTime, 12);
AT(PlaybackRegionProperties, durationInModificationTime, 20);
AT(PlaybackRegionProperties, startInPlaybackTime, 28);
AT(PlaybackRegionProperties, durationInPlaybackTime, 36);
AT(PlaybackRegionProperties, musicalContextRef, 44);
AT(PlaybackRegionProperties, regionSequenceRef, 52);
AT(PlaybackRegionProperties, name, 60);
AT(PlaybackRegionProperties, color, 68);

// A Color is 12 bytes, yet the color members above take only 8, for example 76 - 68 in
// PlaybackRegionProperties. Those records therefore refer to a color and do not embed one.
static_assert(sizeof(Color) == 12);
static_assert(sizeof(ContentTimeRange) == 16);
AT(ContentTimeRange, duration, 8);

// Both counts are 8 bytes wide, each followed by its array. timeRange has 8 bytes left, 40 to 48,
// while a ContentTimeRange needs 16, so it is held by pointer.
static_assert(sizeof(ViewSelection) == 48);
AT(ViewSelection, playbackRegionRefsCount, 8);
AT(ViewSelection, playbackRegionRefs, 16);
AT(ViewSelection, regionSequenceRefsCount, 24);
AT(ViewSelection, regionSequenceRefs, 32);
AT(ViewSelection, timeRange, 40);

// ---- content events ----
static_assert(sizeof(ContentNote) == 44);
// Only four bytes come before this member, so an event record does not open with an 8-byte size as
// the property records do. After volume, four 8-byte times run from 12 to 44.
AT(ContentNote, pitchNumber, 4);
AT(ContentNote, volume, 8);
AT(ContentNote, startPosition, 12);
AT(ContentNote, attackDuration, 20);
AT(ContentNote, noteDuration, 28);
AT(ContentNote, signalDuration, 36);
static_assert(sizeof(ContentTempoEntry) == 16);
AT(ContentTempoEntry, quarterPosition, 8);
// Two 4-byte numbers come first, so position lands on 8 and the record ends at 16.
static_assert(sizeof(ContentBarSignature) == 16);
AT(ContentBarSignature, denominator, 4);
AT(ContentBarSignature, position, 8);
static_assert(sizeof(ContentChord) == 36);
AT(ContentChord, bass, 4);
// The intervals lie inside the record and take 12 bytes, 8 to 20. A pointer to them would end at
// 16 and pull name and position forward.
AT(ContentChord, intervals, 8);
AT(ContentChord, name, 20);
AT(ContentChord, position, 28);
static_assert(sizeof(ContentKeySignature) == 32);
// The same 12 inline bytes as in a chord, but after a single 4-byte member, so they cover 4 to 16.
AT(ContentKeySignature, intervals, 4);
AT(ContentKeySignature, name, 16);
AT(ContentKeySignature, position, 24);

// ---- the host's tables and instance ----
static_assert(sizeof(AudioAccessControllerInterface) == 32);
// A table is an 8-byte size followed by 8-byte function pointers, so n slots take 8 + 8 * n bytes;
// here three slots give 32.
AT(AudioAccessControllerInterface, createAudioReaderForSource, 8);
AT(AudioAccessControllerInterface, readAudioSamples, 16);
AT(AudioAccessControllerInterface, destroyAudioReader, 24);

static_assert(sizeof(ArchivingControllerInterface) == 56);
AT(ArchivingControllerInterface, getArchiveSize, 8);
AT(ArchivingControllerInterface, readBytesFromArchive, 16);
AT(ArchivingControllerInterface, writeBytesToArchive, 24);
// Slots with the same signature could be swapped without a type error, and the call would then
// reach the wrong function. Pinning each name to its offset catches that.
AT(ArchivingControllerInterface, notifyDocumentArchivingProgress, 32);
AT(ArchivingControllerInterface, notifyDocumentUnarchivingProgress, 40);
AT(ArchivingControllerInterface, getDocumentArchiveID, 48);

// Nine slots: 8 + 9 * 8 = 80. The musical context and audio source groups use the same order,
// availability, grade, reader, 24 bytes apart, and the last three slots serve readers from either.
static_assert(sizeof(ContentAccessControllerInterface) == 80);
AT(ContentAccessControllerInterface, isMusicalContextContentAvailable, 8);
AT(ContentAccessControllerInterface, getMusicalContextContentGrade, 16);
AT(ContentAccessControllerInterface, createMusicalContextContentReader, 24);
AT(ContentAccessControllerInterface, isAudioSourceContentAvailable, 32);
AT(ContentAccessControllerInterface, getAudioSourceContentGrade, 40);
AT(ContentAccessControllerInterface, createAudioSourceContentReader, 48);
AT(ContentAccessControllerInterface, getContentReaderEventCount, 56);
AT(ContentAccessControllerInterface, getContentReaderDataForEvent, 64);
AT(ContentAccessControllerInterface, destroyContentReader, 72);

static_assert(sizeof(ModelUpdateControllerInterface) == 48);
AT(ModelUpdateControllerInterface, notifyAudioSourceAnalysisProgress, 8);
AT(ModelUpdateControllerInterface, notifyAudioSourceContentChanged, 16);
AT(ModelUpdateControllerInterface, notifyAudioModificationContentChanged, 24);
AT(ModelUpdateControllerInterface, notifyPlaybackRegionContentChanged, 32);
AT(ModelUpdateControllerInterface, notifyDocumentDataChanged, 40);

// Five pairs of host ref and interface pointer follow the size, pair k starting at 8 + 16 * k from
// k = 0. The last pair is at 72 and 80, and 8 + 5 * 16 = 88.
static_assert(sizeof(DocumentControllerHostInstance) == 88);
AT(DocumentControllerHostInstance, audioAccessControllerHostRef, 8);
AT(DocumentControllerHostInstance, audioAccessControllerInterface, 16);
AT(DocumentControllerHostInstance, archivingControllerHostRef, 24);
AT(DocumentControllerHostInstance, archivingControllerInterface, 32);
AT(DocumentControllerHostInstance, contentAccessControllerHostRef, 40);
AT(DocumentControllerHostInstance, contentAccessControllerInterface, 48);
AT(DocumentControllerHostInstance, modelUpdateControllerHostRef, 56);
AT(DocumentControllerHostInstance, modelUpdateControllerInterface, 64);
AT(DocumentControllerHostInstance, playbackControllerHostRef, 72);
AT(DocumentControllerHostInstance, playbackControllerInterface, 80);

// ---- the factory ----
static_assert(sizeof(Factory) == 128);
// The two generation numbers are 4 bytes each and share one 8-byte stretch, so the pointers from
// 16 on fall on multiples of 8.
AT(Factory, lowestSupportedApiGeneration, 8);
AT(Factory, highestSupportedApiGeneration, 12);
AT(Factory, factoryID, 16);
AT(Factory, initializeARAWithConfiguration, 24);
AT(Factory, uninitializeARA, 32);
AT(Factory, plugInName, 40);
AT(Factory, manufacturerName, 48);
AT(Factory, informationURL, 56);
AT(Factory, version, 64);
AT(Factory, createDocumentControllerWithDocument, 72);
AT(Factory, documentArchiveID, 80);
// The count fills 8 bytes, 88 to 96, ahead of its array pointer; the content types below repeat
// this pair at 104 and 112.
AT(Factory, compatibleDocumentArchiveIDsCount, 88);
AT(Factory, compatibleDocumentArchiveIDs, 96);
AT(Factory, analyzeableContentTypesCount, 104);
AT(Factory, analyzeableContentTypes, 112);
AT(Factory, supportedPlaybackTransformationFlags, 120);
AT(Factory, supportsStoringAudioFileChunks, 124);
// No member follows, so no later offset could reveal this flag's width. 124 + 4 closes the record
// at 128.
static_assert(sizeof(Factory::supportsStoringAudioFileChunks) == 4);

// ---- the document controller: its instance and every slot of its table ----
static_assert(sizeof(DocumentControllerInstance) == 24);
AT(DocumentControllerInstance, documentControllerRef, 8);
AT(DocumentControllerInstance, documentControllerInterface, 16);

// 54 slots after the size: 8 + 54 * 8 = 440. The checks below go through them without a gap, 8 to
// 432, in table order.
static_assert(sizeof(DocumentControllerInterface) == 440);
AT(DocumentControllerInterface, destroyDocumentController, 8);
AT(DocumentControllerInterface, getFactory, 16);
AT(DocumentControllerInterface, beginEditing, 24);
AT(DocumentControllerInterface, endEditing, 32);
AT(DocumentControllerInterface, notifyModelUpdates, 40);
AT(DocumentControllerInterface, beginRestoringDocumentFromArchive, 48);
AT(DocumentControllerInterface, endRestoringDocumentFromArchive, 56);
AT(DocumentControllerInterface, storeDocumentToArchive, 64);
AT(DocumentControllerInterface, updateDocumentProperties, 72);
AT(DocumentControllerInterface, createMusicalContext, 80);
AT(DocumentControllerInterface, updateMusicalContextProperties, 88);
AT(DocumentControllerInterface, updateMusicalContextContent, 96);
AT(DocumentControllerInterface, destroyMusicalContext, 104);
AT(DocumentControllerInterface, createAudioSource, 112);
AT(DocumentControllerInterface, updateAudioSourceProperties, 120);
AT(DocumentControllerInterface, updateAudioSourceContent, 128);
AT(DocumentControllerInterface, enableAudioSourceSamplesAccess, 136);
AT(DocumentControllerInterface, deactivateAudioSourceForUndoHistory, 144);
AT(DocumentControllerInterface, destroyAudioSource, 152);
AT(DocumentControllerInterface, createAudioModification, 160);
AT(DocumentControllerInterface, cloneAudioModification, 168);
AT(DocumentControllerInterface, updateAudioModificationProperties, 176);
AT(DocumentControllerInterface, deactivateAudioModificationForUndoHistory, 184);
AT(DocumentControllerInterface, destroyAudioModification, 192);
AT(DocumentControllerInterface, createPlaybackRegion, 200);
AT(DocumentControllerInterface, updatePlaybackRegionProperties, 208);
AT(DocumentControllerInterface, destroyPlaybackRegion, 216);
// Audio sources take five content slots, 224 to 256, because of the two analysis calls.
// Modifications and regions take three each, and one set of reader slots from 312 serves them all.
AT(DocumentControllerInterface, isAudioSourceContentAvailable, 224);
AT(DocumentControllerInterface, isAudioSourceContentAnalysisIncomplete, 232);
AT(DocumentControllerInterface, requestAudioSourceContentAnalysis, 240);
AT(DocumentControllerInterface, getAudioSourceContentGrade, 248);
AT(DocumentControllerInterface, createAudioSourceContentReader, 256);
AT(DocumentControllerInterface, isAudioModificationContentAvailable, 264);
AT(DocumentControllerInterface, getAudioModificationContentGrade, 272);
AT(DocumentControllerInterface, createAudioModificationContentReader, 280);
AT(DocumentControllerInterface, isPlaybackRegionContentAvailable, 288);
AT(DocumentControllerInterface, getPlaybackRegionContentGrade, 296);
AT(DocumentControllerInterface, createPlaybackRegionContentReader, 304);
AT(DocumentControllerInterface, getContentReaderEventCount, 312);
AT(DocumentControllerInterface, getContentReaderDataForEvent, 320);
AT(DocumentControllerInterface, destroyContentReader, 328);
// The region sequence slots stay here, after the readers, even though the other create calls come
// earlier. Moving the three up behind destroyPlaybackRegion would shift
// isAudioSourceContentAvailable from 224 to 248, and a host calling by offset would hit the wrong
// function.
AT(DocumentControllerInterface, createRegionSequence, 336);
AT(DocumentControllerInterface, updateRegionSequenceProperties, 344);
AT(DocumentControllerInterface, destroyRegionSequence, 352);
AT(DocumentControllerInterface, getPlaybackRegionHeadAndTailTime, 360);
AT(DocumentControllerInterface, restoreObjectsFromArchive, 368);
AT(DocumentControllerInterface, storeObjectsToArchive, 376);
AT(DocumentControllerInterface, getProcessingAlgorithmsCount, 384);
AT(DocumentControllerInterface, getProcessingAlgorithmProperties, 392);
AT(DocumentControllerInterface, getProcessingAlgorithmForAudioSource, 400);
AT(DocumentControllerInterface, requestProcessingAlgorithmForAudioSource, 408);
AT(DocumentControllerInterface, isLicensedForCapabilities, 416);
AT(DocumentControllerInterface, storeAudioSourceToAudioFileChunk, 424);
// The last slot: 432 + 8 is the table's full 440 bytes.
AT(DocumentControllerInterface, isAudioModificationPreservingAudioSourceSignal, 432);

static_assert(sizeof(ProcessingAlgorithmProperties) == 24);
AT(ProcessingAlgorithmProperties, persistentID, 8);
AT(ProcessingAlgorithmProperties, name, 16);

// ---- a bound instance's extension ----
static_assert(sizeof(PlugInExtensionInstance) == 72);
// Four pairs of ref and interface pointer, as in the host instance: 8 + 4 * 16 = 72.
AT(PlugInExtensionInstance, plugInExtensionRef, 8);
AT(PlugInExtensionInstance, plugInExtensionInterface, 16);
AT(PlugInExtensionInstance, playbackRendererRef, 24);
AT(PlugInExtensionInstance, playbackRendererInterface, 32);
AT(PlugInExtensionInstance, editorRendererRef, 40);
AT(PlugInExtensionInstance, editorRendererInterface, 48);
AT(PlugInExtensionInstance, editorViewRef, 56);
AT(PlugInExtensionInstance, editorViewInterface, 64);

static_assert(sizeof(PlugInExtensionInterface) == 24);
AT(PlugInExtensionInterface, setPlaybackRegion, 8);
AT(PlugInExtensionInterface, removePlaybackRegion, 16);
// This table, PlugInExtensionInterface and EditorViewInterface are all 24 bytes, so size cannot
// tell them apart; the named offsets do.
static_assert(sizeof(PlaybackRendererInterface) == 24);
AT(PlaybackRendererInterface, addPlaybackRegion, 8);
AT(PlaybackRendererInterface, removePlaybackRegion, 16);
// The first two slots match the playback renderer's at 8 and 16; the region sequence calls add two
// more, 8 + 4 * 8 = 40.
static_assert(sizeof(EditorRendererInterface) == 40);
AT(EditorRendererInterface, addPlaybackRegion, 8);
AT(EditorRendererInterface, removePlaybackRegion, 16);
AT(EditorRendererInterface, addRegionSequence, 24);
AT(EditorRendererInterface, removeRegionSequence, 32);
static_assert(sizeof(EditorViewInterface) == 24);
AT(EditorViewInterface, notifySelection, 8);
AT(EditorViewInterface, notifyHideRegionSequences, 16);

#undef AT

}  // namespace

// The records we hand out say how much of them there is: a host reads no member past it and
// needs every member before it.
TEST(AraPublishedLayout, RecordsWeHandOutClaimTheirWholePublishedSize) {
    EXPECT_EQ(zandrel_vocrest_ara::factory().structSize, 128u);
    const DocumentControllerInterface& table = zandrel_vocrest_ara::controller::interface();
    EXPECT_EQ(table.structSize, 440u);
    // A table initializer that stops early still compiles and leaves its remaining slots null,
    // while structSize may claim all 440 bytes. These two sit near the end, at 416 and 432.
    EXPECT_NE(table.isLicensedForCapabilities, nullptr);
    EXPECT_NE(table.isAudioModificationPreservingAudioSourceSignal, nullptr);
    // Reads the first entry directly, so the algorithm list must hold at least one.
    EXPECT_EQ(zandrel_vocrest_ara::algorithms()[0].structSize, 24u);
}
