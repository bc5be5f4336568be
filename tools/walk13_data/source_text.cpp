// Reading the text sources of assets/, and the small deterministic helpers
// the generators share.
#include <sstream>

#include "data_tool.h"
#include "formats/input_file.h"

namespace walk13data {

void SourceText::fail(const SourceLine& line, const std::string& what) const {
  throw ToolError(name + ":" + std::to_string(line.number) + ": " + what);
}

void SourceText::fail(const std::string& what) const { throw ToolError(name + ": " + what); }

SourceText sourceFromString(const std::string& name, const std::string& text) {
  SourceText source;
  source.name = name;
  std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    SourceLine line;
    line.number = number;
    line.raw = raw;
    const std::string code = raw.substr(0, raw.find('#'));
    std::istringstream words(code);
    std::string word;
    while (words >> word) line.words.push_back(word);
    source.lines.push_back(std::move(line));
  }
  return source;
}

std::string readSourceFile(const fs::path& path) {
  std::string bytes;
  const std::string error = host::readInput(path.string(), kMaxSourceBytes, bytes, "a source file");
  if (!error.empty()) throw ToolError("cannot read " + error);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return bytes;
}

SourceText readSource(const fs::path& path) { return sourceFromString(path.string(), readSourceFile(path)); }

int intWord(const SourceText& source, const SourceLine& line, std::size_t index, int low, int high) {
  if (index >= line.words.size()) source.fail(line, "a number is missing");
  const std::string& word = line.words[index];
  std::size_t used = 0;
  long value = 0;
  bool outside = false;
  try {
    value = std::stol(word, &used, 10);
  } catch (const std::out_of_range&) {
    outside = true;   // all digits, but far past any range
    used = word.size();
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != word.size() || word.empty()) source.fail(line, "\"" + word + "\" is not a whole number");
  if (outside || value < low || value > high)
    source.fail(line, word + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  return static_cast<int>(value);
}

Image Image::blank(int w, int h, std::uint8_t fill) {
  Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
  return image;
}

std::uint32_t Random::next() {
  std::uint32_t x = state_ != 0 ? state_ : 1u;   // xorshift never leaves 0
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state_ = x;
  return x * 0x2545F491u;
}

int bayer4(int x, int y) {
  static const int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kMatrix[y & 3][x & 3];
}

}   // namespace walk13data
