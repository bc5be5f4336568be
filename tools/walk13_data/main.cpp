// walk13-data: makes the data files of walk13 from the sources in assets/,
// and converts data files to and from ordinary formats.
//
//   walk13-data [--assets DIR] [--preview DIR] OUTDIR
//       writes every data file into OUTDIR (created if need be) from the
//       sources in DIR (default: ./assets); with --preview, pictures of
//       them go into that folder as well
//   walk13-data icons [--assets DIR] OUTDIR
//       writes the desktop icon into OUTDIR/hicolor/NxN/apps/walk13.png
//   walk13-data CONVERTER ARGS...     see convert.cpp
//   walk13-data --help | --version
//
// Exit status: 0 when everything was written; 2 for a bad command line, a
// source or input that cannot be used (nothing is written then) or an
// output that cannot be written, as in the launcher; 1 when the tool itself
// fails (out of memory, say).
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data_tool.h"
#include "fonts_gen.h"
#include "formats/input_file.h"
#include "help_gen.h"
#include "song_gen.h"

namespace walk13data {
namespace {

std::string usage() {
  return "usage:\n"
         "  walk13-data [--assets DIR] [--preview DIR] OUTDIR\n"
         "      makes the data files in OUTDIR from the sources in DIR (default ./assets)\n"
         "  walk13-data icons [--assets DIR] OUTDIR\n"
         "      makes the desktop icon as OUTDIR/hicolor/NxN/apps/walk13.png (32, 48, 64, 128)\n" +
         converterUsage() +
         "  walk13-data --help | --version\n"
         "exit status: 0 done, 2 bad command line, input or output, 1 the tool itself failed\n";
}

#ifndef WALK13_VERSION
#define WALK13_VERSION "0"
#endif

// What went to standard output reached it (a full disk or a closed pipe
// is a failure, not a success).
int flushedStdout() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

// A private folder in the temporary folder, removed with the object.
class StagingFolder {
 public:
  StagingFolder() {
    std::string name = (fs::temp_directory_path() / "walk13-data-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
      throw WriteError("cannot make a staging folder: " + std::string(std::strerror(errno)));
    path_ = name;
  }
  ~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every group of data files, each from its own generator. They are all
// made in a staging folder first, so that a mistake in any source leaves
// the output folder as it was; then each goes into place the careful way.
void generateAll(const fs::path& assets, const fs::path& out, const fs::path& preview) {
  std::error_code error;
  if (!fs::is_directory(assets, error))
    throw ToolError("the sources are not at " + assets.string() + " (give --assets DIR)\n" + usage());
  const StagingFolder stage;
  const fs::path& made = stage.path();
  // The scene: "d.pal", "d.dmp", "back2.spr", "dgirl.spr", "fire0001.act".
  generateSceneFiles(assets, made, preview);
  // The text: "oeng.fnt", "ohan.fnt", "opil.fnt" and "help.doc".
  generateFontFiles(assets, made, preview);
  writeFileAtomically(made / "help.doc", makeHelpFile(assets));
  // The music: "d.mid".
  writeFileAtomically(made / "d.mid", makeSongFile(assets));

  fs::create_directories(out, error);
  if (!fs::is_directory(out, error)) throw WriteError("cannot make the folder " + out.string());
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(made)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string bytes;   // as they are: no byte-order mark is taken off here
    const std::string failed = host::readInput(file.string(), std::uint64_t{1} << 30, bytes, "a data file");
    if (!failed.empty()) throw WriteError("cannot read back " + failed);
    writeFileAtomically(out / file.filename(), bytes);
  }
}

int run(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(usage().c_str(), args.empty() ? stderr : stdout);
    return args.empty() ? 2 : flushedStdout();
  }
  if (args[0] == "--version") {
    std::printf("walk13-data %s\n", WALK13_VERSION);
    return flushedStdout();
  }
  if (runConverter(args[0], {args.begin() + 1, args.end()})) return 0;
  const bool icons = args[0] == "icons";
  fs::path assets = "assets";
  fs::path preview;
  std::vector<std::string> positional;
  for (std::size_t i = icons ? 1 : 0; i < args.size(); ++i) {
    if (args[i] == "--assets" || args[i] == "--preview") {
      if (i + 1 >= args.size()) throw ToolError(args[i] + " needs a folder");
      (args[i] == "--assets" ? assets : preview) = args[i + 1];
      ++i;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      throw ToolError("unknown option " + args[i] + "\n" + usage());
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) throw ToolError("give one output folder (or a converter: " + args[0] + "?)\n" + usage());
  if (icons) generateIcons(assets, positional[0]);
  else generateAll(assets, positional[0], preview);
  return 0;
}

}   // namespace
}   // namespace walk13data

int main(int argc, char** argv) {
  try {
    return walk13data::run({argv + 1, argv + argc});
  } catch (const walk13data::ToolError& e) {
    std::fprintf(stderr, "walk13-data: %s\n", e.what());
    return e.status();
  } catch (const std::exception& e) {
    // Anything else (memory, the file system) failed during the work.
    std::fprintf(stderr, "walk13-data: %s\n", e.what());
    return 1;
  }
}
