// The document controller functions, grouped by the file that defines them; the table that
// hands them to the host is in controller.cpp. Each is noexcept: nothing is thrown into a host.
#pragma once

#include "zandrel_vocrest_ara/controller.h"

namespace zandrel_vocrest_ara {

namespace detail {
void register_controller(DocumentController& controller);
/// Removes the entry of this address; false when it was not registered (the address is not read).
bool unregister_controller(const DocumentController* controller);
}  // namespace detail

namespace graph_fns {
using namespace abi;
// The answer is the address of the new object, which later calls compare with the graph's list. It
// is null when creating the object throws. The properties are not read.
Ref create_context(DocumentControllerRef, Ref host_ref, const MusicalContextProperties*) noexcept;
// Neither the context, the range nor the flags are looked at: any call marks the musical context
// of the whole document as dirty.
void update_context_content(DocumentControllerRef, Ref context, const ContentTimeRange*, ContentUpdateFlags) noexcept;
void destroy_context(DocumentControllerRef, Ref context) noexcept;
// With null properties the source is still created and keeps its default values.
Ref create_audio_source(DocumentControllerRef, Ref host_ref, const AudioSourceProperties*) noexcept;
// An unknown source or null properties change nothing, and no analysis is cancelled or queued
// here. New samples are announced through update_source_content.
void update_audio_source(DocumentControllerRef, Ref source, const AudioSourceProperties*) noexcept;
void update_source_content(DocumentControllerRef, Ref source, const ContentTimeRange*, ContentUpdateFlags) noexcept;
// Any nonzero value enables. Disabling cancels the source's analysis at once, while enabling
// during an edit only records the new state.
void enable_access(DocumentControllerRef, Ref source, Bool enable) noexcept;
void destroy_audio_source(DocumentControllerRef, Ref source) noexcept;
// Null when the source is not in the graph, because a modification holds a pointer to its source.
Ref create_modification(DocumentControllerRef, Ref source, Ref host_ref, const AudioModificationProperties*) noexcept;
// The clone shares the source of the given modification. Its persistent id comes from the
// properties passed here, not from the modification being cloned.
Ref clone_modification(DocumentControllerRef, Ref modification, Ref host_ref, const AudioModificationProperties*) noexcept;
void destroy_modification(DocumentControllerRef, Ref modification) noexcept;
// Null when the modification is not in the graph.
Ref create_region(DocumentControllerRef, Ref modification, Ref host_ref, const PlaybackRegionProperties*) noexcept;
void update_region(DocumentControllerRef, Ref region, const PlaybackRegionProperties*) noexcept;
void destroy_region(DocumentControllerRef, Ref region) noexcept;
// Sequences are not kept in the graph: the host's own ref is handed straight back, so the answer
// must not be looked up there or treated as an object of this library.
Ref create_sequence(DocumentControllerRef, Ref host_ref, const RegionSequenceProperties*) noexcept;
}  // namespace graph_fns

namespace content_fns {
using namespace abi;
Bool source_content_available(DocumentControllerRef, Ref source, ContentType) noexcept;
Bool analysis_incomplete(DocumentControllerRef, Ref source, ContentType) noexcept;
// `types` points to an array of `count` entries.
void request_analysis(DocumentControllerRef, Ref source, Size count, const ContentType* types) noexcept;
ContentGrade source_grade(DocumentControllerRef, Ref source, ContentType) noexcept;
Ref source_reader(DocumentControllerRef, Ref source, ContentType, const ContentTimeRange*) noexcept;
Bool mod_available(DocumentControllerRef, Ref modification, ContentType) noexcept;
ContentGrade mod_grade(DocumentControllerRef, Ref modification, ContentType) noexcept;
Ref mod_reader(DocumentControllerRef, Ref modification, ContentType, const ContentTimeRange*) noexcept;
Bool region_available(DocumentControllerRef, Ref region, ContentType) noexcept;
ContentGrade region_grade(DocumentControllerRef, Ref region, ContentType) noexcept;
Ref region_reader(DocumentControllerRef, Ref region, ContentType, const ContentTimeRange*) noexcept;
Int32 reader_count(DocumentControllerRef, Ref reader) noexcept;
const void* reader_data(DocumentControllerRef, Ref reader, Int32 index) noexcept;
void reader_destroy(DocumentControllerRef, Ref reader) noexcept;
// Both durations are handed back through the pointers, since the call itself returns nothing.
void head_tail(DocumentControllerRef, Ref region, TimeDuration* head, TimeDuration* tail) noexcept;
Int32 alg_count(DocumentControllerRef) noexcept;
const ProcessingAlgorithmProperties* alg_props(DocumentControllerRef, Int32 index) noexcept;
Int32 alg_for_source(DocumentControllerRef, Ref source) noexcept;
void alg_request(DocumentControllerRef, Ref source, Int32 index) noexcept;
Bool preserving(DocumentControllerRef, Ref modification) noexcept;
}  // namespace content_fns

namespace archive_fns {
using namespace abi;
Bool begin_restore(DocumentControllerRef, Ref reader) noexcept;
Bool end_restore(DocumentControllerRef, Ref reader) noexcept;
Bool store(DocumentControllerRef, Ref writer) noexcept;
Bool restore_objects(DocumentControllerRef, Ref reader, const void* filter) noexcept;
Bool store_objects(DocumentControllerRef, Ref writer, const void* filter) noexcept;
Bool store_chunk(DocumentControllerRef, Ref writer, Ref source, PersistentId*, Bool*) noexcept;
}  // namespace archive_fns

}  // namespace zandrel_vocrest_ara
