// The main program of the walk-through and the run-time steps around it.
#pragma once

// The main program: start-up checks, the scene objects, the frame loop with
// its key commands, and the orderly shutdown. Returns the exit status.
int mainProgram();

// What the run-time does for the system: the static set-up of the text
// subsystem, the main program, the static tear-down, with the program's exit
// status (also when it ends through a fatal exit).
int runSystem();

// Exit status after the free-memory message: the program did not run.
inline constexpr int kNotEnoughMemoryStatus = 3;
