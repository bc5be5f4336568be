// The terrain map "d.dmp" from its text form (assets/map/world.txt), and
// back: the same form serves dmp2txt and txt2dmp.
//
// The text: "legend C V" lines give character C the cell value V (0..255);
// a line "map" is followed by 40 lines of 40 characters, row z = 0 first,
// column x = 0 leftmost. '#' starts a comment everywhere except in the 40
// rows, whose characters are taken as they stand.
#include <map>
#include <set>

#include "data_tool.h"

namespace walk13data {

namespace {
constexpr int kSide = 40;

// The legend written for the values the system knows, and the characters
// dmp2txt gives any other value it finds, in this order.
const std::pair<char, int> kStandardLegend[] = {{'.', 0}, {'=', 1}, {'2', 2}, {'3', 3}, {'4', 4},
                                                {'5', 5}, {'6', 6}, {'7', 7}, {'8', 8}, {'~', 9}};
const char kSpareCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01!$%&*+-/:;<>?@^_|{}()[],'\"`\\";

const char* const kValueNames[] = {"open ground",   "flat tile",     "block 20 high", "block 30 high", "block 40 high",
                                   "block 50 high", "block 60 high", "block 70 high", "block 80 high", "empty"};
}   // namespace

MapCells parseMapText(const SourceText& text) {
  std::map<char, int> legend;
  MapCells cells{};
  bool sawMap = false;
  int row = 0;
  for (const SourceLine& line : text.lines) {
    if (sawMap && row < kSide) {
      std::string raw = line.raw;
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
      if (static_cast<int>(raw.size()) != kSide)
        text.fail(line, "a map row has 40 cells, this one " + std::to_string(raw.size()));
      for (int x = 0; x < kSide; ++x) {
        const auto found = legend.find(raw[static_cast<std::size_t>(x)]);
        if (found == legend.end())
          text.fail(line, std::string("'") + raw[static_cast<std::size_t>(x)] + "' in column " + std::to_string(x) +
                              " is not in the legend");
        cells[static_cast<std::size_t>(row * kSide + x)] = static_cast<std::uint8_t>(found->second);
      }
      ++row;
      continue;
    }
    if (line.words.empty()) continue;
    if (sawMap) text.fail(line, "nothing may follow the 40 rows of the map");
    if (line.words[0] == "legend") {
      if (line.words.size() != 3 || line.words[1].size() != 1)
        text.fail(line, "legend takes one character and a value");
      const char c = line.words[1][0];
      const int value = intWord(text, line, 2, 0, 255);
      if (legend.count(c) != 0) text.fail(line, std::string("'") + c + "' is in the legend twice");
      legend[c] = value;
    } else if (line.words[0] == "map" && line.words.size() == 1) {
      sawMap = true;
    } else {
      text.fail(line, "expected \"legend C V\" or \"map\"");
    }
  }
  if (!sawMap) text.fail("there is no \"map\" line");
  if (row < kSide) text.fail("the map has " + std::to_string(row) + " rows, not 40");
  return cells;
}

std::string mapToText(const MapCells& cells) {
  std::map<int, char> characters;
  for (const auto& [c, v] : kStandardLegend) characters[v] = c;
  std::set<int> values(cells.begin(), cells.end());
  std::size_t spare = 0;
  std::string extra;
  for (int v : values) {
    if (characters.count(v) != 0) continue;
    // A spare character that the standard legend does not use already.
    while (spare < sizeof kSpareCharacters - 1) {
      const char c = kSpareCharacters[spare++];
      bool used = false;
      for (const auto& entry : characters) used = used || entry.second == c;
      if (!used) {
        characters[v] = c;
        extra += "legend " + std::string(1, c) + " " + std::to_string(v) + "\n";
        break;
      }
    }
    if (characters.count(v) == 0) throw ToolError("the map holds more different cell values than a text map can name");
  }
  std::string text =
      "# A walk13 terrain map: 40 rows of 40 cells, z = 0 at the top, x = 0 at the left.\n"
      "# Values: 0 open ground, 1 flat tile, 2..8 block of 10 x value units, 9..255 empty.\n";
  for (const auto& [c, v] : kStandardLegend)
    text += "legend " + std::string(1, c) + " " + std::to_string(v) + "   # " + kValueNames[v] + "\n";
  text += extra;
  text += "\nmap\n";
  for (int z = 0; z < kSide; ++z) {
    for (int x = 0; x < kSide; ++x) text += characters[cells[static_cast<std::size_t>(z * kSide + x)]];
    text += '\n';
  }
  return text;
}

}   // namespace walk13data
