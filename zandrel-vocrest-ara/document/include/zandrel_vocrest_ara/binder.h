// An instance's binding to an ARA document as the format-neutral plug-in instance uses it:
// the extension record, its playback renderer, its host rate, its editor document and its
// traces behind the instance's face of a bound document.
#pragma once

#include "zandrel_vocrest_plugin/bound_document.h"

namespace zandrel_vocrest_ara {

/// Binds an instance to one of our live document controllers (`extension::bind`); releasing
/// the bound document unbinds it (`extension::unbind`).
const zandrel_vocrest_plugin::DocumentBinder& document_binder() noexcept;

}  // namespace zandrel_vocrest_ara
