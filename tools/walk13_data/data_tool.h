// walk13-data: the tool that makes the data files of walk13 from the
// editable sources in assets/, and converts the files to and from formats
// that ordinary tools read (PNG, GIMP palettes, text maps).
//
// Everything here is deterministic: the generators use integer arithmetic
// and their own seeded random numbers only, so the files come out the same
// bytes on every run and every machine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace walk13data {

namespace fs = std::filesystem;

// Every failure of the tool: a message for the user, printed as
// "walk13-data: <message>". Nothing is left half-written when one is thrown.
// A ToolError is about the command line or an input, a WriteError says an
// output could not be written: both are something the user named that
// cannot be used, exit status 2, as in the launcher. Status 1 is left for a
// failure of the tool itself (memory, say).
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
  virtual int status() const { return 2; }
};
struct WriteError : ToolError {
  using ToolError::ToolError;
};

// ---- text sources ------------------------------------------------------------
// One line of a source file with its number, its raw text (carriage return
// dropped) and its words (split at blanks, everything from '#' on dropped).
struct SourceLine {
  int number = 0;
  std::string raw;
  std::vector<std::string> words;
};
struct SourceText {
  std::string name;   // for messages: the path as given
  std::vector<SourceLine> lines;
  [[noreturn]] void fail(const SourceLine& line, const std::string& what) const;
  [[noreturn]] void fail(const std::string& what) const;
};
SourceText readSource(const fs::path& path);
// The bytes of a text source: a regular file of at most 16 MiB (a FIFO or
// a device is refused at once, never waited on); a UTF-8 byte-order mark
// an editor put at its start is dropped.
std::string readSourceFile(const fs::path& path);
constexpr std::uint64_t kMaxSourceBytes = 16u << 20;
SourceText sourceFromString(const std::string& name, const std::string& text);
// Whole-number words, with the line named in the message when they are not.
int intWord(const SourceText& source, const SourceLine& line, std::size_t index, int low, int high);

// ---- the pictures and files in memory ---------------------------------------------
using PaletteBytes = std::array<std::uint8_t, 768>;   // 256 x (r, g, b), 6 bits each
using MapCells = std::array<std::uint8_t, 1600>;      // byte z * 40 + x is cell (x, z)

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;   // width * height palette indices, row-major
  std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  static Image blank(int w, int h, std::uint8_t fill = 0);
};
using Animation = std::vector<Image>;

// ---- deterministic helpers ---------------------------------------------------------
// A small random generator of our own (a 32-bit xorshift-multiply), the same
// on every machine.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) { next(); }
  std::uint32_t next();
  // Uniform in 0..n-1 for n >= 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};
// The 4 x 4 ordered-dither threshold, 0..15.
int bayer4(int x, int y);

// ---- the generators (one source file each) -------------------------------------------
// assets/palette/palette.txt
PaletteBytes makePalette(const SourceText& description);
// assets/map/world.txt, and the same text form for dmp2txt / txt2dmp
MapCells parseMapText(const SourceText& text);
std::string mapToText(const MapCells& cells);
// assets/panorama/panorama.txt
Image makePanorama(const SourceText& parameters);
// assets/girl/girl.txt
Image parsePixelArt(const SourceText& art);
// assets/fire/fire.txt
Animation makeFire(const SourceText& parameters);

// ---- the engine's own readers and writers ---------------------------------------------
// Each runs inside a virtual PC of its own. A save writes a temporary file
// beside the target, reads it back with the engine's reader, and only then
// renames it into place; on any failure the temporary file is removed and a
// ToolError thrown.
void savePalette(const fs::path& path, const PaletteBytes& palette);
PaletteBytes loadPalette(const fs::path& path);
void saveMap(const fs::path& path, const MapCells& cells);
MapCells loadMap(const fs::path& path);
void saveSprite(const fs::path& path, const Image& image);
Image loadSprite(const fs::path& path);
void saveAnimation(const fs::path& path, const Animation& frames);
Animation loadAnimation(const fs::path& path);

// Writes bytes to path the careful way (formats/output_file.h): a regular file
// through a temporary file and a rename, a pipe or device straight; "-"
// is standard output where dashIsStdout allows it. A WriteError names the
// path as given.
void writeFileAtomically(const fs::path& path, const std::string& bytes, bool dashIsStdout = false);
// The same for any writer: `write` makes the file it is given (throwing a
// ToolError when it cannot), which then takes path's place.
void writeAtomically(const fs::path& path, const std::function<void(const fs::path& temp)>& write);

// ---- generation of the data files ---------------------------------------------------------
// The five files of the scene: "d.pal", "d.dmp", "back2.spr", "dgirl.spr",
// "fire0001.act", from assets/palette, map, panorama, girl and fire. With a
// preview folder, PNG pictures of each are written there as well.
void generateSceneFiles(const fs::path& assets, const fs::path& out, const fs::path& preview);

// The desktop icon at 32, 48, 64 and 128 pixels, as OUT/hicolor/NxN/apps/
// walk13.png, from assets/palette, panorama and girl.
void generateIcons(const fs::path& assets, const fs::path& out);

// A PNG of palette indices with the palette's colours (the 6-bit values
// spread to 8 bits as the DAC does), written the careful way. A sprite's
// picture (`keyTransparent`) marks colour 0, its key colour, transparent.
void writePreviewPng(const fs::path& path, const Image& image, const PaletteBytes& palette,
                     bool keyTransparent = false);

// ---- the converters (convert.cpp) ------------------------------------------------------------
// Returns true when `command` is one of them (and runs it).
bool runConverter(const std::string& command, const std::vector<std::string>& args);
std::string converterUsage();

}   // namespace walk13data
