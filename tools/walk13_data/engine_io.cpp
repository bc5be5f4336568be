// The data files go through the engine's own writers and readers
// (Palette, TerrainMap, Sprite, Actor), which run inside a virtual PC: its
// far heap serves their blocks and its files are the host's files, reached
// here by absolute paths.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "app/fresh_program.h"
#include "data_tool.h"
#include "formats/input_file.h"
#include "formats/output_file.h"
#include "gfx/palette.h"
#include "platform/machine.h"
#include "scene/terrain_map.h"
#include "sprite/actor.h"
#include "sprite/sprite.h"

namespace walk13data {

namespace {

// A fresh program, its machine current while the object lives, with room
// on its far heap for every frame of an animation; what the engine writes
// to its console is kept, not shown.
class EngineSession {
 public:
  EngineSession() : program_(config()) {
    program_.machine().dos().stdoutSink = [this](const std::string& s) { console += s; };
    program_.machine().dos().stderrSink = [this](const std::string& s) { console += s; };
  }
  std::string console;

 private:
  static pc::MachineConfig config() {
    pc::MachineConfig c;
    c.freeMemory = 64u << 20;
    return c;
  }
  FreshProgram program_;
};

std::string fullPath(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

// Replaces every `from` in `text` by `to`.
std::string renamed(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Writes through `write` into a file of its own, checks it with `check`,
// and puts it in place the careful way (formats/output_file.h); on failure
// nothing is left behind. Messages name the path as given.
void saveAtomically(const fs::path& path, const std::string& what, const std::function<bool(const std::string&)>& write,
                    const std::function<bool(const fs::path&)>& check) {
  host::OutputFile out;
  if (!out.open(path.string())) throw WriteError("cannot write " + out.error());
  std::string thrown;
  int thrownStatus = 0;
  const bool ok = out.writeByName([&](const std::string& made) -> std::string {
    const std::string full = fullPath(made);
    try {
      errno = 0;
      if (!write(full)) {
        // The engine's writers say only that they failed; the system's
        // reason is still in errno when a write or close was refused.
        const int why = errno;
        return why != 0 ? std::string(std::strerror(why)) : "the " + what + " could not be written";
      }
      if (!check(full)) return "the " + what + " does not read back as written";
      return {};
    } catch (const ToolError& e) {
      thrown = renamed(renamed(e.what(), full, path.string()), made, path.string());
      thrownStatus = e.status();
      return thrown;
    }
  });
  if (!thrown.empty()) {
    if (thrownStatus == 1) throw WriteError(thrown);
    throw ToolError(thrown);
  }
  if (!ok) throw WriteError("cannot write " + out.error());
}

// Only a regular file is read: a FIFO or a device is refused at once.
void checkReadable(const fs::path& path) {
  host::InputFile in;
  if (!in.open(path.string(), UINT64_MAX)) throw ToolError("cannot read " + in.error());
}

void checkSpriteSize(int width, int height, const std::string& what) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
      static_cast<long>(width) * height + width + height > static_cast<long>(kMaxSpriteBlock))
    throw ToolError(what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels does not fit one sprite block of 65,535 bytes");
}

Image imageOf(const Sprite& sprite) {
  Image image = Image::blank(sprite.width, sprite.height);
  std::memcpy(image.pixels.data(), sprite.pixels, image.pixels.size());
  return image;
}

bool samePixels(const Sprite& sprite, const Image& image) {
  return sprite.pixels != nullptr && sprite.width == image.width && sprite.height == image.height &&
         std::memcmp(sprite.pixels, image.pixels.data(), image.pixels.size()) == 0;
}

// A sprite whose pixels are the image's own bytes, for the writers, which
// only read them; packed, at position (0, 0).
void aimAt(Sprite& sprite, const Image& image) {
  sprite.packing = 1;
  sprite.posX = 0;
  sprite.posY = 0;
  sprite.width = static_cast<std::int16_t>(image.width);
  sprite.height = static_cast<std::int16_t>(image.height);
  sprite.pixels = const_cast<std::uint8_t*>(image.pixels.data());
}

}   // namespace

void writeAtomically(const fs::path& path, const std::function<void(const fs::path& temp)>& write) {
  saveAtomically(
      path, "file",
      [&](const std::string& temp) {
        write(temp);
        return true;
      },
      [](const fs::path&) { return true; });
}

void writeFileAtomically(const fs::path& path, const std::string& bytes, bool dashIsStdout) {
  const std::string error = host::writeOutput(path.string(), bytes, dashIsStdout);
  if (!error.empty()) throw WriteError("cannot write " + error);
}

void savePalette(const fs::path& path, const PaletteBytes& palette) {
  saveAtomically(
      path, "palette",
      [&](const std::string& temp) {
        EngineSession session;
        Palette writer;
        return writer.save(temp.c_str(), palette.data()) == 1;
      },
      [&](const fs::path& temp) {
        try {
          return loadPalette(temp) == palette;
        } catch (const ToolError&) {
          return false;
        }
      });
}

PaletteBytes loadPalette(const fs::path& path) {
  checkReadable(path);
  EngineSession session;
  Palette reader;
  PaletteBytes bytes{};
  if (reader.read(fullPath(path).c_str(), bytes.data(), 0) != 1)
    throw ToolError("cannot read " + path.string() + " as a palette: it holds fewer than 768 bytes");
  for (std::uint8_t v : bytes)
    if (v > 63) throw ToolError(path.string() + " is not a palette: its values go past the DAC's 63");
  return bytes;
}

void saveMap(const fs::path& path, const MapCells& cells) {
  saveAtomically(
      path, "map",
      [&](const std::string& temp) {
        EngineSession session;
        TerrainMap map;
        map.cells = pc::farAllocate<std::uint8_t>(TerrainMap::kCellCount);
        if (!map.cells) return false;
        std::memcpy(map.cells.get(), cells.data(), cells.size());
        return map.save(temp.c_str()) == 1;
      },
      [&](const fs::path& temp) {
        try {
          return loadMap(temp) == cells;
        } catch (const ToolError&) {
          return false;
        }
      });
}

MapCells loadMap(const fs::path& path) {
  checkReadable(path);
  EngineSession session;
  TerrainMap map;
  if (map.load(fullPath(path).c_str()) != 1 || !map.cells)
    throw ToolError("cannot read " + path.string() + " as a map: it holds fewer than 1,600 bytes");
  MapCells cells{};
  std::memcpy(cells.data(), map.cells.get(), cells.size());
  return cells;
}

void saveSprite(const fs::path& path, const Image& image) {
  checkSpriteSize(image.width, image.height, "a picture");
  saveAtomically(
      path, "sprite",
      [&](const std::string& temp) {
        EngineSession session;
        Sprite sprite;
        aimAt(sprite, image);
        const bool ok = sprite.save(temp.c_str()) == 1;
        sprite.pixels = nullptr;
        return ok;
      },
      [&](const fs::path& temp) {
        EngineSession session;
        Sprite sprite;
        return sprite.load(fullPath(temp).c_str()) == 1 && samePixels(sprite, image);
      });
}

Image loadSprite(const fs::path& path) {
  checkReadable(path);
  EngineSession session;
  Sprite sprite;
  if (sprite.load(fullPath(path).c_str()) != 1 || sprite.pixels == nullptr)
    throw ToolError("cannot read " + path.string() + " as a sprite file (\"OWL SPR \" and a whole image)");
  return imageOf(sprite);
}

void saveAnimation(const fs::path& path, const Animation& frames) {
  if (frames.empty()) throw ToolError("an animation needs at least one frame");
  if (frames.size() > 32767) throw ToolError("an animation holds at most 32,767 frames");
  for (const Image& frame : frames) checkSpriteSize(frame.width, frame.height, "a frame");
  saveAtomically(
      path, "animation",
      [&](const std::string& temp) {
        EngineSession session;
        Actor actor;
        for (const Image& image : frames) {
          ActorFrame* frame = ActorFrame::create();
          if (frame == nullptr) break;
          aimAt(*frame, image);
          actor.append(frame);
        }
        const bool ok = actor.frameCount == static_cast<std::int16_t>(frames.size()) && actor.save(temp.c_str()) == 1;
        // The pixels are the images' own: the frames must not think them theirs.
        actor.rewind();
        for (ActorFrame* f = actor.current; f != nullptr; f = f->next) f->pixels = nullptr;
        return ok;
      },
      [&](const fs::path& temp) {
        try {
          const Animation back = loadAnimation(temp);
          if (back.size() != frames.size()) return false;
          for (std::size_t i = 0; i < back.size(); ++i)
            if (back[i].width != frames[i].width || back[i].height != frames[i].height ||
                back[i].pixels != frames[i].pixels)
              return false;
          return true;
        } catch (const ToolError&) {
          return false;
        }
      });
}

Animation loadAnimation(const fs::path& path) {
  checkReadable(path);
  EngineSession session;
  Actor actor;
  const bool ok = actor.load(fullPath(path).c_str()) == 1;
  if (!ok) {
    if (!session.console.empty() || actor.frameCount == 0)
      throw ToolError("cannot read " + path.string() + " as an animation file (\"OWL ACT \" and its frames)");
    throw ToolError(path.string() + " is damaged: only " + std::to_string(actor.frameCount) +
                    " of its frames could be read");
  }
  Animation frames;
  actor.rewind();
  for (const ActorFrame* f = actor.current; f != nullptr; f = f->next) {
    if (f->pixels == nullptr) throw ToolError(path.string() + " has a frame without pixels");
    frames.push_back(imageOf(*f));
  }
  return frames;
}

}   // namespace walk13data
