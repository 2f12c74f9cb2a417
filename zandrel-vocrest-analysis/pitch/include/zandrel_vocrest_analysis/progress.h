// The analysis stages report progress and stop through the one progress shape of the math
// layer; these names make it read the same inside the analysis namespace.
#pragma once

#include "zandrel_vocrest_math/progress.h"

namespace zandrel_vocrest_analysis {

using zandrel_vocrest_math::Cancelled;
using zandrel_vocrest_math::ProgressFn;
namespace progress = zandrel_vocrest_math::progress;

}  // namespace zandrel_vocrest_analysis
