// The window host: the run in a window, with the host's keyboard, its
// loudspeaker and the wall clock.
#pragma once

#include <memory>
#include <string>

#include "host/run.h"

namespace host {

// Opens the window. Null with a one-line reason when there is no display
// to show it on ("no display: ...") or the window cannot be made.
std::unique_ptr<Host> makeWindowHost(const LaunchOptions& options, std::string& error);

}   // namespace host
