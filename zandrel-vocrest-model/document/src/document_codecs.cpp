// The codecs of the document record, compiled once here rather than in every file that
// reads or writes them or a record holding them.
#include "zandrel_vocrest_model/document.h"

#include "zandrel_vocrest_json/record.h"

template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Document>;
