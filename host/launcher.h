// The walk13 launcher: it sets up the virtual PC from the command line and
// runs the system in it, with the data directory as the current directory.
#pragma once

#include <memory>
#include <string>

#include "host/options.h"
#include "host/run.h"

namespace host {

// The default data directory: the installed one next to the launcher, else
// the one the build generated, else the current directory.
std::string defaultDataDir(const char* argv0);

// The whole launcher; returns the process exit status. windowHost runs
// the runs without --headless (null in a build without one: the launcher
// then hands them to the window program).
int launcherMain(int argc, char** argv, std::unique_ptr<Host> windowHost);

}   // namespace host
