// The whole JSON facility: values, reader, writer, records, variants and schemas.
#pragma once

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_json/variant.h"
#include "zandrel_vocrest_json/writer.h"
