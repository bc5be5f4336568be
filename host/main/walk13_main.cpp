// walk13: the launcher of the walk-through.
#include "host/launcher.h"

int main(int argc, char** argv) { return host::launcherMain(argc, argv); }
