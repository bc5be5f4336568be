// walk13: the launcher of the walk-through, with the window host when the
// build has one.
#include "host/launcher.h"
#ifdef WALK13_HAVE_SDL
#include "host/sdl/sdl_host.h"
#endif

int main(int argc, char** argv) {
#ifdef WALK13_HAVE_SDL
  return host::launcherMain(argc, argv, host::makeWindowHost());
#else
  return host::launcherMain(argc, argv, nullptr);
#endif
}
