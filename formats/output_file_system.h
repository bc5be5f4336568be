// What an output file asks of the system it runs on. OutputFile
// (formats/output_file.cpp) is built on these few steps; each system has
// one file that makes them: formats/output_file_posix.cpp, and the
// Windows core's own beside its build.
#pragma once

#include <cstdio>
#include <string>

namespace host::output_system {

// Where the bytes of an opened output go.
struct Opened {
  std::FILE* file = nullptr;
  std::string temp;     // a temporary file beside the target; empty when writing straight into it
  std::string target;   // what the temporary file replaces at commit
};

// Opens the output `name` (not empty, not standard output) as
// formats/output_file.h describes. An empty string on success, else the
// reason; nothing is left behind then.
std::string open(const std::string& name, Opened& out);
// A stream of its own onto standard output: closing it leaves the
// process's standard output open. An empty string, or the reason.
std::string openStandardOutput(std::FILE*& file);
// Puts the closed temporary file in the target's place, replacing what
// was there. An empty string, or the reason.
std::string replace(const std::string& temp, const std::string& target);
// A new, empty scratch file of this process's, for a writer that makes a
// whole file by name when the target cannot be replaced; its path in
// `path`. An empty string, or the reason.
std::string makeScratch(std::string& path);

}   // namespace host::output_system
