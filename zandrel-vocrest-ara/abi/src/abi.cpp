#include "zandrel_vocrest_ara/abi.h"

// The declarations are checked where they are declared; this unit proves the header stands alone.
