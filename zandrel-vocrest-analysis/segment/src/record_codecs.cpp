// The codecs of this library's longer records, compiled once here rather than in every
// file that reads or writes them or a record holding them.
#include "zandrel_vocrest_analysis/assign.h"
#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_analysis/onset_place.h"
#include "zandrel_vocrest_analysis/segment.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::assign::AssignConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::drift::DriftConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::onset_place::OnsetConfig>;
template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::segment::SegmentConfig>;
