#include "zandrel_vocrest_commands/command.h"
