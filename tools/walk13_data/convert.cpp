// The converters: the data files to and from formats that ordinary tools
// read and write, so that anyone can make their own content.
//
//   png2spr IN.png OUT.spr [--palette PAL]     a picture into a sprite
//   spr2png IN.spr OUT.png [--palette PAL]     a sprite into a picture
//   act2png IN.act OUTDIR [--palette PAL]      an animation into OUTDIR/frame-0001.png ...
//   png2act IN... OUT.act [--palette PAL]      numbered pictures (or a folder of them) into an animation
//   pal2gpl IN.pal OUT.gpl                     a palette into a GIMP palette (- for stdout)
//   gpl2pal IN.gpl OUT.pal                     and back
//   dmp2txt IN.dmp OUT.txt                     a terrain map into its text form (- for stdout)
//   txt2dmp IN.txt OUT.dmp                     and back
//
// Pictures into sprites: colour 0 is the key colour, transparent when the
// sprite is drawn. A pixel of an RGB(A) picture with alpha below 128 becomes
// 0; any other takes the nearest colour of entries 1..255 of the palette. In
// an indexed picture entry 0 is the key colour; any other entry keeps its
// number when the picture's palette holds the game palette's colour there
// (so a picture from spr2png comes back unchanged, even where two entries
// share a colour), and takes the nearest colour otherwise. Without a
// palette, an indexed picture keeps its numbers as they are.
//
// Sprites into pictures: an indexed PNG with the palette's colours, entry 0
// included and marked transparent (tRNS), as the key colour is when a sprite
// is drawn with it. Back into a sprite, any entry that the picture marks
// more than half transparent is colour 0, as an RGBA pixel is. The palette, when --palette does not name one, is the "d.pal"
// beside the sprite or animation file (for png2spr and png2act: beside the
// output file); without one a grey ramp stands in.
//
// Sprites are written run-length packed at position (0, 0).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "data_tool.h"
#include "formats/input_file.h"
#include "formats/png_io.h"

namespace walk13data {

namespace {

struct Arguments {
  std::vector<std::string> positional;
  std::string palette;
};

Arguments parseArguments(const std::string& command, const std::vector<std::string>& args, bool takesPalette) {
  Arguments a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--palette" && takesPalette) {
      if (i + 1 >= args.size()) throw ToolError(command + ": --palette needs a file");
      a.palette = args[++i];
    } else if (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0) {
      throw ToolError(command + ": unknown option " + args[i]);
    } else {
      a.positional.push_back(args[i]);
    }
  }
  return a;
}

void expectCount(const std::string& command, const Arguments& a, std::size_t n, const char* form) {
  if (a.positional.size() != n) throw ToolError("usage: walk13-data " + command + " " + form);
}

// The palette to use: the one named, else "d.pal" in `besideOf`'s folder.
// False when there is none.
bool findPalette(const Arguments& a, const fs::path& besideOf, PaletteBytes& out) {
  if (!a.palette.empty()) {
    out = loadPalette(a.palette);
    return true;
  }
  const fs::path guess = fs::absolute(besideOf).parent_path() / "d.pal";
  std::error_code error;
  if (!fs::is_regular_file(guess, error)) return false;
  out = loadPalette(guess);
  return true;
}

PaletteBytes greyRamp() {
  PaletteBytes p{};
  for (int n = 0; n < 256; ++n) p[3 * n] = p[3 * n + 1] = p[3 * n + 2] = static_cast<std::uint8_t>(n >> 2);
  return p;
}

std::array<int, 3> colour8(const PaletteBytes& p, int n) {
  return {host::dacTo8(p[3 * n]), host::dacTo8(p[3 * n + 1]), host::dacTo8(p[3 * n + 2])};
}

// The entry of 1..255 nearest to an 8-bit colour (weighted for the eye);
// the lowest such entry on a tie.
class NearestColour {
 public:
  explicit NearestColour(const PaletteBytes& palette) {
    for (int n = 0; n < 256; ++n) colours_[n] = colour8(palette, n);
  }
  std::uint8_t operator()(int r, int g, int b) {
    const std::uint32_t key = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
    const auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    int best = 1;
    long bestDistance = -1;
    for (int n = 1; n < 256; ++n) {
      const long dr = r - colours_[n][0], dg = g - colours_[n][1], db = b - colours_[n][2];
      const long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = n;
      }
    }
    cache_[key] = static_cast<std::uint8_t>(best);
    return static_cast<std::uint8_t>(best);
  }

 private:
  std::array<std::array<int, 3>, 256> colours_{};
  std::map<std::uint32_t, std::uint8_t> cache_;
};

// The largest PNG taken in: far more than any sprite's 65,535 pixels need.
constexpr std::uint64_t kMaxPictureBytes = 64u << 20;

Image pictureToImage(const fs::path& path, const PaletteBytes* palette) {
  {
    host::InputFile in;   // a FIFO or device is refused before libpng waits on it
    if (!in.open(path.string(), kMaxPictureBytes, "a picture")) throw ToolError("cannot read " + in.error());
  }
  host::LoadedPng png;
  const std::string error = host::readPng(path.string(), png);
  if (!error.empty()) throw ToolError(error);
  Image image = Image::blank(png.width, png.height);
  if (png.indexed) {
    std::array<int, 256> map{};
    std::optional<NearestColour> nearest;
    if (palette != nullptr) nearest.emplace(*palette);
    for (std::size_t n = 0; n < png.palette.size() && n < 256; ++n) {
      const int i = static_cast<int>(n);
      if (i == 0 || png.alpha[n] < 128) {
        map[n] = 0;
        continue;
      }
      if (palette == nullptr) {
        map[n] = i;
        continue;
      }
      const auto& c = png.palette[n];
      const auto game = colour8(*palette, i);
      map[n] = (game[0] == c[0] && game[1] == c[1] && game[2] == c[2]) ? i : (*nearest)(c[0], c[1], c[2]);
    }
    for (std::size_t p = 0; p < png.indices.size(); ++p) {
      if (png.indices[p] >= png.palette.size())
        throw ToolError(path.string() + " uses a colour its palette does not hold");
      image.pixels[p] = static_cast<std::uint8_t>(map[png.indices[p]]);
    }
    return image;
  }
  if (palette == nullptr)
    throw ToolError(path.string() + " is not an indexed picture: give --palette to choose its colours");
  NearestColour nearest(*palette);
  for (std::size_t p = 0; p < image.pixels.size(); ++p) {
    const std::uint8_t* px = &png.rgba[p * 4];
    image.pixels[p] = px[3] < 128 ? 0 : nearest(px[0], px[1], px[2]);
  }
  return image;
}

void writePicture(const fs::path& path, const Image& image, const PaletteBytes& palette) {
  writePreviewPng(path, image, palette, true);
}

// The number at the end of a picture's name, "frame-0012.png" giving 12;
// -1 when there is none.
long trailingNumber(const fs::path& path) {
  const std::string stem = path.stem().string();
  std::size_t start = stem.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(stem[start - 1]))) --start;
  if (start == stem.size() || stem.size() - start > 9) return -1;
  return std::stol(stem.substr(start));
}

std::vector<fs::path> framePictures(const std::vector<std::string>& inputs) {
  std::vector<fs::path> files;
  std::error_code error;
  if (inputs.size() == 1 && fs::is_directory(inputs[0], error)) {
    std::vector<std::pair<long, fs::path>> numbered;
    for (const auto& entry : fs::directory_iterator(inputs[0])) {
      if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
      const long n = trailingNumber(entry.path());
      if (n < 0) throw ToolError(entry.path().string() + " has no frame number at the end of its name");
      numbered.emplace_back(n, entry.path());
    }
    std::sort(numbered.begin(), numbered.end());
    for (std::size_t i = 1; i < numbered.size(); ++i)
      if (numbered[i].first == numbered[i - 1].first)
        throw ToolError(numbered[i].second.string() + " has the same frame number as " +
                        numbered[i - 1].second.string());
    for (auto& [n, p] : numbered) files.push_back(p);
    if (files.empty()) throw ToolError("there are no PNG pictures in " + inputs[0]);
  } else {
    for (const std::string& s : inputs) files.emplace_back(s);
  }
  return files;
}

std::string paletteToGpl(const PaletteBytes& palette) {
  std::string text = "GIMP Palette\nName: walk13\nColumns: 16\n# the 256 entries of a walk13 palette, entry 0 first\n";
  char line[64];
  for (int n = 0; n < 256; ++n) {
    const auto c = colour8(palette, n);
    std::snprintf(line, sizeof line, "%3d %3d %3d\tentry %d\n", c[0], c[1], c[2], n);
    text += line;
  }
  return text;
}

PaletteBytes gplToPalette(const fs::path& path) {
  std::istringstream in(readSourceFile(path));
  std::string line;
  int number = 0;
  std::vector<std::array<int, 3>> colours;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path.string() + ":" + std::to_string(number) + ": ";
    if (number == 1) {
      // Editors may leave blanks after the header word.
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (line != "GIMP Palette") throw ToolError(path.string() + " is not a GIMP palette (no \"GIMP Palette\" line)");
      continue;
    }
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (line.compare(first, 5, "Name:") == 0 || line.compare(first, 8, "Columns:") == 0) continue;
    std::istringstream words(line);
    std::array<int, 3> c{};
    if (!(words >> c[0] >> c[1] >> c[2])) throw ToolError(where + "expected three numbers, red, green and blue");
    for (int v : c)
      if (v < 0 || v > 255) throw ToolError(where + "a colour value lies outside 0..255");
    colours.push_back(c);
    if (colours.size() > 256) throw ToolError(path.string() + " holds more than 256 colours");
  }
  if (colours.empty()) throw ToolError(path.string() + " holds no colours");
  if (colours.size() < 256)
    std::fprintf(stderr, "walk13-data: %s holds %zu colours; entries %zu..255 are black\n", path.string().c_str(),
                 colours.size(), colours.size());
  PaletteBytes palette{};
  for (std::size_t n = 0; n < colours.size(); ++n)
    for (int k = 0; k < 3; ++k)
      palette[3 * n + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>((colours[n][static_cast<std::size_t>(k)] * 63 + 127) / 255);
  return palette;
}

std::string readText(const fs::path& path) { return readSourceFile(path); }

}   // namespace

std::string converterUsage() {
  return "  walk13-data png2spr IN.png OUT.spr [--palette PAL]\n"
         "  walk13-data spr2png IN.spr OUT.png [--palette PAL]\n"
         "  walk13-data act2png IN.act OUTDIR [--palette PAL]   (OUTDIR/frame-0001.png, ...)\n"
         "  walk13-data png2act IN.png... OUT.act [--palette PAL] (or a folder of numbered PNGs)\n"
         "  walk13-data pal2gpl IN.pal OUT.gpl              (OUT.gpl may be - for standard output)\n"
         "  walk13-data gpl2pal IN.gpl OUT.pal\n"
         "  walk13-data dmp2txt IN.dmp OUT.txt              (OUT.txt may be - for standard output)\n"
         "  walk13-data txt2dmp IN.txt OUT.dmp\n";
}

bool runConverter(const std::string& command, const std::vector<std::string>& args) {
  if (command == "png2spr") {
    const Arguments a = parseArguments(command, args, true);
    expectCount(command, a, 2, "IN.png OUT.spr [--palette PAL]");
    PaletteBytes palette{};
    const bool have = findPalette(a, a.positional[1], palette);
    saveSprite(a.positional[1], pictureToImage(a.positional[0], have ? &palette : nullptr));
  } else if (command == "spr2png") {
    const Arguments a = parseArguments(command, args, true);
    expectCount(command, a, 2, "IN.spr OUT.png [--palette PAL]");
    const Image image = loadSprite(a.positional[0]);
    PaletteBytes palette = greyRamp();
    findPalette(a, a.positional[0], palette);
    writePicture(a.positional[1], image, palette);
  } else if (command == "act2png") {
    const Arguments a = parseArguments(command, args, true);
    expectCount(command, a, 2, "IN.act OUTDIR [--palette PAL]");
    const Animation frames = loadAnimation(a.positional[0]);
    PaletteBytes palette = greyRamp();
    findPalette(a, a.positional[0], palette);
    const fs::path dir = a.positional[1];
    std::error_code error;
    fs::create_directories(dir, error);
    if (!fs::is_directory(dir, error)) throw WriteError("cannot make the folder " + dir.string());
    // All the frames or none: a frame that cannot be written takes the ones
    // before it away again (pictures that were there before are left alone).
    std::vector<fs::path> written;
    try {
      char name[32];
      for (std::size_t n = 0; n < frames.size(); ++n) {
        std::snprintf(name, sizeof name, "frame-%04zu.png", n + 1);
        const bool existed = fs::exists(dir / name, error);
        writePicture(dir / name, frames[n], palette);
        if (!existed) written.push_back(dir / name);
      }
    } catch (const ToolError&) {
      for (const fs::path& p : written) fs::remove(p, error);
      throw;
    }
    std::printf("%zu frames written to %s\n", frames.size(), dir.string().c_str());
  } else if (command == "png2act") {
    const Arguments a = parseArguments(command, args, true);
    if (a.positional.size() < 2) throw ToolError("usage: walk13-data png2act IN.png... OUT.act [--palette PAL]");
    const fs::path out = a.positional.back();
    PaletteBytes palette{};
    const bool have = findPalette(a, out, palette);
    Animation frames;
    for (const fs::path& p : framePictures({a.positional.begin(), a.positional.end() - 1}))
      frames.push_back(pictureToImage(p, have ? &palette : nullptr));
    saveAnimation(out, frames);
  } else if (command == "pal2gpl") {
    const Arguments a = parseArguments(command, args, false);
    expectCount(command, a, 2, "IN.pal OUT.gpl");
    writeFileAtomically(a.positional[1], paletteToGpl(loadPalette(a.positional[0])), true);
  } else if (command == "gpl2pal") {
    const Arguments a = parseArguments(command, args, false);
    expectCount(command, a, 2, "IN.gpl OUT.pal");
    savePalette(a.positional[1], gplToPalette(a.positional[0]));
  } else if (command == "dmp2txt") {
    const Arguments a = parseArguments(command, args, false);
    expectCount(command, a, 2, "IN.dmp OUT.txt");
    writeFileAtomically(a.positional[1], mapToText(loadMap(a.positional[0])), true);
  } else if (command == "txt2dmp") {
    const Arguments a = parseArguments(command, args, false);
    expectCount(command, a, 2, "IN.txt OUT.dmp");
    const fs::path in = a.positional[0];
    saveMap(a.positional[1], parseMapText(sourceFromString(in.string(), readText(in))));
  } else {
    return false;
  }
  return true;
}

}   // namespace walk13data
