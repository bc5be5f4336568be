// The data files the build generated, compiled into the core, so that it
// runs without a data folder of its own.
#pragma once

#include "platform/bios.h"

namespace host::libretro {

// Every data file by its name, as a folder in memory.
const pc::MemoryFolder& builtInData();

}   // namespace host::libretro
