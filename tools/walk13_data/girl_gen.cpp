// The girl "dgirl.spr" from hand-drawn pixel art (assets/girl/girl.txt).
//
// The text: "legend C N" lines give character C the palette entry N; a line
// "art" is followed by the rows of the picture, top row first, one character
// per pixel, every row as long as the first. The rows end at the end of the
// file or at the first blank line. '#' starts a comment except in the rows.
#include <map>

#include "data_tool.h"

namespace walk13data {

Image parsePixelArt(const SourceText& art) {
  std::map<char, int> legend;
  std::vector<std::string> rows;
  std::vector<const SourceLine*> rowLines;
  bool inArt = false;
  bool artEnded = false;
  for (const SourceLine& line : art.lines) {
    if (inArt && !artEnded) {
      std::string raw = line.raw;
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
      if (raw.empty()) {
        artEnded = true;
        continue;
      }
      rows.push_back(raw);
      rowLines.push_back(&line);
      continue;
    }
    if (line.words.empty()) continue;
    if (inArt) art.fail(line, "nothing may follow the rows of the picture");
    if (line.words[0] == "legend") {
      if (line.words.size() != 3 || line.words[1].size() != 1)
        art.fail(line, "legend takes one character and a palette entry");
      const char c = line.words[1][0];
      if (legend.count(c) != 0) art.fail(line, std::string("'") + c + "' is in the legend twice");
      legend[c] = intWord(art, line, 2, 0, 255);
    } else if (line.words[0] == "art" && line.words.size() == 1) {
      inArt = true;
    } else {
      art.fail(line, "expected \"legend C N\" or \"art\"");
    }
  }
  if (!inArt || rows.empty()) art.fail("there is no picture after an \"art\" line");
  const int width = static_cast<int>(rows.front().size());
  const int height = static_cast<int>(rows.size());
  if (static_cast<long>(width) * height + width + height > 65535) art.fail("the picture is too large for a sprite");
  Image image = Image::blank(width, height);
  for (int y = 0; y < height; ++y) {
    const std::string& row = rows[static_cast<std::size_t>(y)];
    if (static_cast<int>(row.size()) != width)
      art.fail(*rowLines[static_cast<std::size_t>(y)],
               "every row must be " + std::to_string(width) + " pixels wide, like the first");
    for (int x = 0; x < width; ++x) {
      const auto found = legend.find(row[static_cast<std::size_t>(x)]);
      if (found == legend.end())
        art.fail(*rowLines[static_cast<std::size_t>(y)],
                 std::string("'") + row[static_cast<std::size_t>(x)] + "' is not in the legend");
      image.at(x, y) = static_cast<std::uint8_t>(found->second);
    }
  }
  return image;
}

}   // namespace walk13data
