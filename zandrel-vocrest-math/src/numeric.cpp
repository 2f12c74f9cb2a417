// The numeric rules are header-only; this unit proves the header compiles on its own.
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/result.h"
