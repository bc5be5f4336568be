// The window host: the run in a window, with the host's keyboard, its
// loudspeaker and the wall clock.
#pragma once

#include <memory>

#include "host/run.h"

namespace host {

// The window host. Its open() fails with a one-line reason when there is
// no display to show the window on ("no display: ...") or the window
// cannot be made.
std::unique_ptr<Host> makeWindowHost();

}   // namespace host
