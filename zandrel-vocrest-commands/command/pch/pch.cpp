// The precompiled header of the command families is built with this (empty) unit.
