// JSON Schemas (draft 7) of records, from the same descriptions that read and write them.
#pragma once

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_json {

/// The draft-07 identifier that heads every schema document.
inline constexpr std::string_view draft_07 = "http://json-schema.org/draft-07/schema#";

/// The JSON Schema document of record `T`: "$schema", "title" (the record's name), the
/// record's own schema, and "definitions" for every named record and enumeration it refers to.
/// Keys are in byte order at every level (generic objects keep them so).
template <typename T>
Value schema() {
    SchemaBuilder builder;
    Value root = detail::record_schema<T>(builder);
    if (!root.is_object()) root = Value::object();
    root["$schema"] = draft_07;
    root["title"] = std::string_view(Record<T>::name);
    // A record that refers to itself is a definition too; the root needs no copy of itself
    // unless it does.
    if (!builder.definitions().empty()) root["definitions"] = Value(builder.definitions());
    return root;
}

}  // namespace zandrel_vocrest_json
