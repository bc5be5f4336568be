#include "song_gen.h"

#include <algorithm>
#include <map>
#include <set>

#include "music/midi_player.h"
#include "timer/timer_service.h"

namespace walk13data {

namespace {

constexpr int kMaxTracks = 16;
constexpr int kBendCentre = 8192;
// The General MIDI drum part: a channel the FM card has no voice for (it
// plays channels 0 to 10), made a rhythm part by the GS message below.
constexpr int kGmDrumChannel = 11;
constexpr int kMainVolume = 7;   // the controller a GM synthesizer sets a channel's level with

// ---------------------------------------------------------------- the bank

const char* const kFieldNames[13] = {"ksl", "mult", "fb", "ar", "sl", "eg", "dr", "rr", "tl", "am", "vib", "ksr", "fm"};
// Runs parallel to kFieldNames: the same index names a field, gives its largest value and is its
// offset within an operator's 13 bytes of a Timbre. Reordering one array means reordering the
// other and the file format with it.
const int kFieldMax[13] = {3, 15, 7, 15, 15, 1, 15, 15, 63, 1, 1, 1, 1};

// Builds the timbres by name. Bytes 0..12 of each are the modulator, 13..25 the carrier, 26 and 27
// their wave selects. Values are range-checked here, so they fit their bytes when they are stored.
std::map<std::string, Timbre> parseBank(const SourceText& bank) {
  std::map<std::string, Timbre> out;
  // Points into the map. This stays valid while more instruments are added, since inserting into a
  // std::map does not move its elements.
  Timbre* current = nullptr;
  bool haveCarrier = false;
  std::string currentName;
  const SourceLine* currentLine = nullptr;
  const auto finish = [&] {
    // A one-operator drum has only its "mod" line; the carrier values are
    // then those of the modulator (the driver loads one slot for it).
    if (current && !haveCarrier)
      for (int i = 0; i < 13; ++i) (*current)[13 + i] = (*current)[i];
  };
  for (const SourceLine& line : bank.lines) {
    if (line.words.empty()) continue;
    const std::string& k = line.words[0];
    if (k == "instrument") {
      // Completes the previous instrument before `current` moves on; the last one has no successor
      // and is completed after the loop.
      finish();
      if (line.words.size() != 2) bank.fail(line, "\"instrument NAME\"");
      if (out.count(line.words[1])) bank.fail(line, "instrument \"" + line.words[1] + "\" is defined twice");
      currentName = line.words[1];
      current = &out[currentName];
      current->fill(0);
      haveCarrier = false;
      currentLine = &line;
      continue;
    }
    if (k != "mod" && k != "car") bank.fail(line, "expected \"instrument\", \"mod\" or \"car\"");
    if (!current) bank.fail(line, "an operator line before the first instrument");
    const bool carrier = k == "car";
    if (carrier) haveCarrier = true;
    // Fresh zeros for each operator line, so a second "mod" line for the same instrument replaces
    // the first entirely instead of adding to it.
    int values[13] = {};
    int ws = 0;
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      const std::string& w = line.words[i];
      const std::size_t eq = w.find('=');
      if (eq == std::string::npos) bank.fail(line, "a field is NAME=VALUE, not \"" + w + "\"");
      const std::string name = w.substr(0, eq);
      int value = 0;
      try {
        std::size_t used = 0;
        value = std::stoi(w.substr(eq + 1), &used);
        // std::stoi stops quietly at the first character it can't use, so "3x" would pass as 3.
        // Comparing the characters used with the length of the value turns that into an error.
        if (used != w.size() - eq - 1) throw std::invalid_argument(w);
      } catch (const std::out_of_range&) {
        value = -1;   // all digits, far past the field's range: said as such below
      } catch (const std::exception&) {
        bank.fail(line, "\"" + w + "\": the value is a whole number");
      }
      int field = -1;
      for (int f = 0; f < 13; ++f)
        if (name == kFieldNames[f]) field = f;
      // The wave select is handled apart from the table because it is stored after both operators'
      // fields and not among them.
      if (name == "ws") {
        if (value < 0 || value > 3) bank.fail(line, "ws is 0..3");
        ws = value;
      } else if (field < 0) {
        bank.fail(line, "unknown field \"" + name + "\"");
      } else {
        if (value < 0 || value > kFieldMax[field]) bank.fail(line, name + " is 0.." + std::to_string(kFieldMax[field]));
        values[field] = value;
      }
    }
    for (int f = 0; f < 13; ++f) (*current)[(carrier ? 13 : 0) + f] = static_cast<std::uint8_t>(values[f]);
    (*current)[carrier ? 27 : 26] = static_cast<std::uint8_t>(ws);
  }
  finish();
  (void)currentLine;
  return out;
}

// ---------------------------------------------------------------- events

struct Event {
  std::int64_t tick = 0;
  int order = 0;   // at the same tick: -1 set-up, 0 note off, 1 pitch bend, 2 note on, in writing order after that
  // Position in writing order, the last tie-break of the sort. The set-up events at tick 0 share
  // tick and order, so this alone keeps their sequence.
  int serial = 0;
  // The complete event with its status byte, so events can be sorted freely without relying on the
  // status of the one before.
  std::vector<std::uint8_t> bytes;
};

// Writes a MIDI variable-length number: 7 bits a byte, highest group first, the top bit set on all
// but the last byte. The groups come out lowest first, so they are buffered and written backwards.
// 384 is 3 x 128 + 0 and becomes 83 00.
void appendVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Five groups of 7 bits hold 35 bits, enough for any 32-bit value.
  std::uint8_t buffer[5];
  int n = 0;
  buffer[n++] = v & 0x7F;
  while (v >>= 7) buffer[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n) out.push_back(buffer[--n]);
}

// Makes one complete MTrk chunk. No event may lie after endTick, or the last delta would be
// negative and wrap to a huge number when cast; compileSong checks this for notes and tempo
// changes before calling.
std::vector<std::uint8_t> trackChunk(std::vector<Event> events, std::int64_t endTick) {
  // Releases sort before attacks at the same tick. With a full gate a note ends exactly where the
  // next begins, and were the order reversed, a repeated pitch would be switched off as soon as it
  // started.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.order != b.order) return a.order < b.order;
    return a.serial < b.serial;
  });
  std::vector<std::uint8_t> body;
  std::int64_t now = 0;
  for (const Event& e : events) {
    appendVarLen(body, static_cast<std::uint32_t>(e.tick - now));
    now = e.tick;
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
  }
  // The gap from the last event to the end of the loop. It carries trailing rests, so each track
  // lasts the full endTick even if its last note stops early.
  appendVarLen(body, static_cast<std::uint32_t>(endTick - now));
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> chunk = {'M', 'T', 'r', 'k'};
  const auto n = static_cast<std::uint32_t>(body.size());
  // The chunk length is big-endian and covers the body alone, without the 8 bytes of tag and
  // length.
  chunk.insert(chunk.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

// Wraps a payload in a sequencer-specific meta event. The length counts the five prefix bytes as
// well: a timbre has 5 + 1 voice + 28 values = 34.
std::vector<std::uint8_t> sequencerEvent(int type, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> data = {0x00, 0x00, 0x3F, static_cast<std::uint8_t>(type >> 8),
                                    static_cast<std::uint8_t>(type & 0xFF)};
  data.insert(data.end(), payload.begin(), payload.end());
  std::vector<std::uint8_t> e = {0xFF, 0x7F};
  appendVarLen(e, static_cast<std::uint32_t>(data.size()));
  e.insert(e.end(), data.begin(), data.end());
  return e;
}

// The tempo field has 24 bits. The slowest tempo accepted, 20 a minute, is 3,000,000 microseconds
// and fits.
std::vector<std::uint8_t> tempoEvent(std::uint32_t microseconds) {
  return {0xFF,
          0x51,
          0x03,
          static_cast<std::uint8_t>(microseconds >> 16),
          static_cast<std::uint8_t>(microseconds >> 8),
          static_cast<std::uint8_t>(microseconds)};
}

// ---------------------------------------------------------------- the notes

struct PartCompiler {
  const SourceText& source;
  const SourceLine& line;   // the part's first line, for messages
  int channel = 0;
  int division = 96;
  std::int64_t barTicks = 384;
  std::vector<Event> events{};
  int serial = 0;
  int bendRange = 2;
  int notes = 0;
  int bends = 0;
  // A drum part's notes also go to the GM drum part: every note as the key
  // gmKey, or (gmKeyFromPitch) as its pitch as written, before k, plus
  // gmKey.
  bool gmDrum = false;
  bool gmKeyFromPitch = false;
  int gmKey = 0;
  std::vector<Event> gmEvents{};
  int gmSounding = -1;

  // state
  std::int64_t now = 0;
  int octave = 4;
  std::int64_t defaultLength = 96;
  int velocity = 100;
  int gate = 8;
  int transpose = 0;   // semitones added to every note (k)
  // Between notes this is -1 unless a tie is waiting, because a note without a following & is
  // released as soon as it has been read.
  int sounding = -1;   // pitch held by a tie, or -1
  // The tick of the attack. Tied notes leave it alone, so the release is measured from the first
  // of them.
  std::int64_t soundingOn = 0;
  bool tiePending = false;
  bool slidePending = false;

  // Where each line of the part's notes begins in the joined text, so that
  // a mistake names the line it is on (the part's first line otherwise).
  std::vector<std::pair<std::size_t, const SourceLine*>> lineStarts{};
  // Set at the start of each command, so an error found within its number or length is still
  // placed on the line where the command began.
  std::size_t at = 0;   // the notes' position being read

  // Picks the last line that starts at or before `at`; lineStarts must therefore be in ascending
  // order. Phrases are already expanded by then, so a mistake inside one is reported at the line
  // that uses it.
  [[noreturn]] void fail(const std::string& what) const {
    const SourceLine* where = &line;
    for (const auto& [start, l] : lineStarts)
      if (start <= at) where = l;
    source.fail(*where, "part on channel " + std::to_string(channel) + ": " + what);
  }

  void add(std::int64_t tick, int order, std::vector<std::uint8_t> bytes) {
    events.push_back({tick, order, serial++, std::move(bytes)});
  }

  // Reads an optional length and its dots at s[i], leaving i after them. With division 96, "4" is
  // 384 / 4 = 96 ticks, "4." is 96 + 48 = 144 and "4.." is 168. Dots without a number lengthen the
  // fallback.
  std::int64_t lengthAt(const std::string& s, std::size_t& i, std::int64_t fallback) {
    std::int64_t ticks = fallback;
    if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      // Every digit is read, but the value stops growing past any length a
      // whole note can be divided into, so it never overflows.
      const std::size_t start = i;
      std::int64_t n = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        // The cap is one more than a whole note's ticks, which can't divide it, so a capped number
        // is sure to fail the divisibility test below.
        n = std::min<std::int64_t>(n * 10 + (s[i] - '0'), 4 * division + 1);
        ++i;
      }
      if (n <= 0 || (4 * division) % n != 0)
        fail("a length of 1/" + s.substr(start, std::min<std::size_t>(i - start, 20)) + (i - start > 20 ? "..." : "") +
             " is not a whole number of ticks");
      ticks = 4 * division / n;
    }
    std::int64_t add = ticks;
    while (i < s.size() && s[i] == '.') {
      ++i;
      // Half of an odd count would lose a tick and the part would drift off its bar lines, so it
      // is refused instead of rounded.
      if (add % 2) fail("too many dots for the division");
      add /= 2;
      ticks += add;
    }
    return ticks;
  }

  // Reads digits at s[i] and checks them against low..high. Reading stops once the value reaches
  // 100000, far above any limit passed in, so a long run of digits fails the range check before it
  // can overflow.
  int numberAt(const std::string& s, std::size_t& i, int low, int high, const char* what) {
    const std::size_t start = i;
    int n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < 100000) n = n * 10 + (s[i++] - '0');
    if (i == start || n < low || n > high)
      fail(std::string(what) + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
    return n;
  }

  void releaseAt(std::int64_t tick) {
    add(tick, 0, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(sounding), 0});
    if (gmDrum) {
      gmEvents.push_back(
          {tick,
           0,
           serial++,
           {static_cast<std::uint8_t>(0x80 | kGmDrumChannel), static_cast<std::uint8_t>(gmSounding), 0}});
    }
    sounding = -1;
  }

  void note(int pitch, std::int64_t length) {
    if (pitch < 0 || pitch > 127) fail("a note outside the MIDI range");
    const bool tie = tiePending;
    tiePending = false;
    if (tie && sounding >= 0 && sounding != pitch) fail("& ties a note to one of the same pitch");
    if (!(tie && sounding == pitch)) {
      if (slidePending) {
        // from a semitone below up to the note, in four steps of a 128th
        const int depth = kBendCentre / bendRange;
        const std::int64_t step = std::max<std::int64_t>(1, division / 32);
        for (int k = 0; k <= 4; ++k) {
          const int bend = std::min(16383, kBendCentre - depth * (4 - k) / 4);
          add(now + step * k, 1,
              {static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(bend & 0x7F),
               static_cast<std::uint8_t>(bend >> 7)});
          ++bends;
        }
      }
      add(now, 2,
          {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(pitch),
           static_cast<std::uint8_t>(velocity)});
      if (gmDrum) {
        gmSounding = gmKeyFromPitch ? pitch - transpose + gmKey : gmKey;
        if (gmSounding < 0 || gmSounding > 127) fail("a GM drum key outside the MIDI range");
        gmEvents.push_back({now,
                            2,
                            serial++,
                            {static_cast<std::uint8_t>(0x90 | kGmDrumChannel), static_cast<std::uint8_t>(gmSounding),
                             static_cast<std::uint8_t>(velocity)}});
      }
      ++notes;
      sounding = pitch;
      soundingOn = now;
    }
    slidePending = false;
    now += length;
    // the note sounds to the end of its last tied length, less the gate
    pendingGate = std::max<std::int64_t>(1, (now - soundingOn) - (length - length * gate / 8));
  }
  std::int64_t pendingGate = 0;
  static constexpr std::int64_t kMaxSteps = 4000000;
  std::int64_t steps = 0;

  void endNoteUnlessTied() {
    if (sounding >= 0 && !tiePending) releaseAt(soundingOn + pendingGate);
  }

  // Plays commands from s[i] until the text ends or a ] is met, leaving i on that ]. The caller
  // decides what it means: the matching [ steps over it, while at the top level it is an error.
  void run(const std::string& s, std::size_t& i, int depth) {
    if (depth > 16) fail("repeats nested too deeply");
    while (i < s.size()) {
      const char c = s[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      if (c == ']') return;
      at = i;
      // Nested repeats multiply: past this many steps the part could never
      // fit a song file (nor finish being unfolded), and its tick count
      // stays far inside 64 bits.
      if (++steps > kMaxSteps) fail("the repeats unfold into more than " + std::to_string(kMaxSteps) + " steps");
      ++i;
      if (c == '[') {
        const std::size_t bodyStart = i;
        std::size_t end = i;
        run(s, end, depth + 1);   // first pass finds the end and plays once
        if (end >= s.size() || s[end] != ']') fail("a [ without its ]");
        std::size_t after = end + 1;
        // A ] without a number plays the body twice. The number is the total of passes, so the
        // first pass above counts and ]1 adds nothing.
        int times = 2;
        if (after < s.size() && std::isdigit(static_cast<unsigned char>(s[after])))
          times = numberAt(s, after, 1, 64, "a repeat");
        // Octave, velocity, default length and key are not reset between passes: "[c >]2" plays
        // its second c an octave higher.
        for (int t = 1; t < times; ++t) {
          std::size_t again = bodyStart;
          run(s, again, depth + 1);
        }
        i = after;
        continue;
      }
      // Only a check, it adds no time. With bars of 384 ticks, a bar line at tick 400 is reported
      // as 16 ticks into bar 2.
      if (c == '|') {
        if (now % barTicks != 0)
          fail("a bar line at tick " + std::to_string(now) + ", " + std::to_string(now % barTicks) +
               " ticks into bar " + std::to_string(now / barTicks + 1));
        continue;
      }
      if (c == 'o') {
        octave = numberAt(s, i, 0, 9, "o");
        continue;
      }
      if (c == '<' || c == '>') {
        octave += c == '>' ? 1 : -1;
        if (octave < 0 || octave > 9) fail("the octave leaves 0..9");
        continue;
      }
      if (c == 'l') {
        // The fallback of -1 marks a missing number, so a bare "l" is an error.
        defaultLength = lengthAt(s, i, -1);
        if (defaultLength <= 0) fail("l takes a length");
        continue;
      }
      if (c == 'v') {
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
          const int sign = s[i++] == '+' ? 1 : -1;
          velocity += sign * numberAt(s, i, 0, 127, "v+ and v-");
          if (velocity < 1 || velocity > 127) fail("the velocity leaves 1..127");
        } else {
          velocity = numberAt(s, i, 1, 127, "v");
        }
        continue;
      }
      if (c == 'q') {
        gate = numberAt(s, i, 1, 8, "q");
        continue;
      }
      if (c == 'k') {
        int sign = 1;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '+' ? 1 : -1;
        // Replaces the key and does not add to it: k+2 followed by k+3 gives 3 semitones.
        transpose = sign * numberAt(s, i, 0, 12, "k");
        continue;
      }
      if (c == '/') {
        // Waits for the next note, across rests and bar lines if need be.
        slidePending = true;
        continue;
      }
      if (c == '&') {
        // The & straight after a note is consumed by that note's look-ahead; one found here with
        // nothing held has no note to extend.
        if (sounding < 0) fail("& after something that is not a note");
        tiePending = true;
        continue;
      }
      if (c == 'r') {
        if (tiePending) fail("& before a rest");
        now += lengthAt(s, i, defaultLength);
        continue;
      }
      static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};   // a b c d e f g
      if (c >= 'a' && c <= 'g') {
        // o4 c is 12 x 5 + 0 = 60. Octaves begin at c, which is why a and b have the highest
        // offsets in the table though they come first in it.
        int pitch = 12 * (octave + 1) + kSemitone[c - 'a'] + transpose;
        while (i < s.size() && (s[i] == '+' || s[i] == '-')) pitch += s[i++] == '+' ? 1 : -1;
        const std::int64_t length = lengthAt(s, i, defaultLength);
        note(pitch, length);
        // look ahead for a tie, which keeps the note on
        std::size_t j = i;
        while (j < s.size() && s[j] == ' ') ++j;
        if (j < s.size() && s[j] == '&') {
          tiePending = true;
          i = j + 1;
        } else {
          // No tie follows, so the note's length is final and its release can be written.
          endNoteUnlessTied();
        }
        continue;
      }
      fail(std::string("unexpected \"") + c + "\" in the notes");
    }
  }
};

// Replaces each $NAME by its phrase, expanding phrases within phrases as it goes. A phrase can
// thus use one defined later, as long as both precede the part.
std::string expandMacros(const std::string& text, const std::map<std::string, std::string>& macros,
                         const SourceText& source, const SourceLine& line, int depth = 0) {
  // Also ends the recursion when a phrase refers to itself, directly or through others.
  if (depth > 8) source.fail(line, "phrases nested too deeply");
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      out += text[i++];
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    const std::string name = text.substr(i + 1, j - i - 1);
    const auto it = macros.find(name);
    if (it == macros.end()) source.fail(line, "no phrase \"" + name + "\"");
    // The spaces keep a phrase from running into its neighbours, such as a number at its end and a
    // digit after the name.
    out += " " + expandMacros(it->second, macros, source, line, depth + 1) + " ";
    i = j;
  }
  return out;
}

std::string joinWords(const SourceLine& line, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < line.words.size(); ++i) s += line.words[i] + " ";
  return s;
}

// What the score sets before its notes: the timing, the voice mode, the
// phrases, and each part with its lines.
struct Part {
  const SourceLine* line;
  int voice;
  std::string instrument;
  std::string notes;
  std::vector<std::pair<std::size_t, const SourceLine*>> lineStarts;
  int gmProgram = -1;   // 0..127, or -1: none
  bool gmDrum = false;
  bool gmKeyFromPitch = false;
  int gmKey = 0;
};

struct Score {
  int division = 96;
  double bpm = 120;
  std::vector<std::pair<int, double>> tempoChanges;   // bar, bpm
  int bendRange = 2;
  bool rhythm = false;
  int barNum = 4, barDen = 4;
  std::vector<Part> parts;
  std::map<int, std::string> voiceInstrument;   // voices and their instruments
  bool gmDrums = false;                         // a part plays the GM drums
};

// Reads the score's lines: its settings, its phrases (expanded where the
// parts use them) and its parts, each checked against the bank.
Score readScore(const SourceText& score, const std::map<std::string, Timbre>& bank) {
  Score out;
  int& division = out.division;
  double& bpm = out.bpm;
  auto& tempoChanges = out.tempoChanges;
  int& bendRange = out.bendRange;
  bool& rhythm = out.rhythm;
  int& barNum = out.barNum;
  int& barDen = out.barDen;
  std::vector<Part>& parts = out.parts;
  std::map<std::string, std::string> macros;

  for (std::size_t li = 0; li < score.lines.size(); ++li) {
    const SourceLine& line = score.lines[li];
    if (line.words.empty()) continue;
    const std::string& k = line.words[0];
    if (k == "division") {
      division = intWord(score, line, 1, 24, 960);
    } else if (k == "tempo") {
      double value = 0;
      try {
        if (line.words.size() < 2) throw std::invalid_argument("tempo");
        value = std::stod(line.words[1]);
      } catch (const std::exception&) {
        score.fail(line, "\"tempo BPM [at BAR]\"");
      }
      if (value < 20 || value > 300) score.fail(line, "the tempo is 20 to 300 quarter notes a minute");
      if (line.words.size() == 2) {
        bpm = value;
      } else if (line.words.size() == 4 && line.words[2] == "at") {
        tempoChanges.emplace_back(intWord(score, line, 3, 1, 10000), value);
      } else {
        score.fail(line, "\"tempo BPM [at BAR]\"");
      }
    } else if (k == "bend-range") {
      bendRange = intWord(score, line, 1, 1, 12);
    } else if (k == "rhythm") {
      if (line.words.size() != 2 || (line.words[1] != "on" && line.words[1] != "off"))
        score.fail(line, "\"rhythm on|off\"");
      rhythm = line.words[1] == "on";
    } else if (k == "time") {
      const std::string t = line.words.size() == 2 ? line.words[1] : "";
      const std::size_t slash = t.find('/');
      try {
        if (slash == std::string::npos) throw std::invalid_argument(t);
        barNum = std::stoi(t.substr(0, slash));
        barDen = std::stoi(t.substr(slash + 1));
      } catch (const std::exception&) {
        score.fail(line, "\"time N/D\"");
      }
      if (barNum < 1 || barNum > 16 || (barDen != 2 && barDen != 4 && barDen != 8))
        score.fail(line, "an odd time signature");
    } else if (k == "define") {
      if (line.words.size() < 3 || line.words[2] != "{") score.fail(line, "\"define NAME { ... }\"");
      std::string body = joinWords(line, 3);
      std::size_t end = body.find('}');
      while (end == std::string::npos) {
        if (++li >= score.lines.size()) score.fail(line, "the phrase has no closing }");
        body += joinWords(score.lines[li], 0);
        end = body.find('}');
      }
      if (body.find_first_not_of(' ', end + 1) != std::string::npos)
        score.fail(score.lines[li], "text after the closing }");
      if (macros.count(line.words[1])) score.fail(line, "phrase \"" + line.words[1] + "\" is defined twice");
      macros[line.words[1]] = body.substr(0, end);
    } else if (k == "part") {
      const auto& w = line.words;
      const bool gmProgram = w.size() == 8 && w[6] == "gm";
      const bool gmDrum = w.size() == 9 && w[6] == "gm" && w[7] == "drum";
      if ((w.size() != 6 && !gmProgram && !gmDrum) || w[2] != "voice" || w[4] != "instrument")
        score.fail(line, "\"part NAME voice V instrument I [gm PROGRAM | gm drum KEY | gm drum +N]\"");
      Part p{&line, intWord(score, line, 3, 0, 10), w[5], {}, {}};
      if (!bank.count(p.instrument)) score.fail(line, "no instrument \"" + p.instrument + "\" in the bank");
      if (gmProgram) p.gmProgram = intWord(score, line, 7, 1, 128) - 1;
      if (gmDrum) {
        p.gmDrum = true;
        p.gmKeyFromPitch = w[8][0] == '+';
        if (p.gmKeyFromPitch) {
          SourceLine offset = line;
          offset.words[8] = w[8].substr(1);
          p.gmKey = intWord(score, offset, 8, 0, 127);
        } else {
          p.gmKey = intWord(score, line, 8, 0, 127);
        }
      }
      bool ended = false;
      while (++li < score.lines.size()) {
        const SourceLine& body = score.lines[li];
        if (!body.words.empty() && body.words[0] == "end" && body.words.size() == 1) {
          ended = true;
          break;
        }
        p.lineStarts.emplace_back(p.notes.size(), &body);
        p.notes += expandMacros(joinWords(body, 0), macros, score, body);
      }
      if (!ended) score.fail(line, "the part has no \"end\" line");
      parts.push_back(std::move(p));
    } else {
      score.fail(line, "unknown word \"" + k + "\"");
    }
  }
  if (parts.empty()) score.fail("the score has no parts");
  out.gmDrums = std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.gmDrum; });
  if (static_cast<int>(parts.size()) + 1 + (out.gmDrums ? 1 : 0) > kMaxTracks)
    score.fail("the player reads at most 16 tracks");

  // voices and their instruments
  std::map<int, std::string>& voiceInstrument = out.voiceInstrument;
  for (const Part& p : parts) {
    if (!rhythm && p.voice > 8) score.fail(*p.line, "voices 9 and 10 exist only in the percussive mode");
    const auto [it, fresh] = voiceInstrument.emplace(p.voice, p.instrument);
    if (!fresh && it->second != p.instrument)
      score.fail(*p.line, "voice " + std::to_string(p.voice) + " has two instruments");
  }
  return out;
}

// The parts' tracks, each a loop of the same whole number of bars, with
// the notes and bends they hold; the GM drum track after them.
struct PartTracks {
  std::vector<std::vector<Event>> events;
  std::int64_t loopTicks = -1;
  int notes = 0;
  int pitchBends = 0;
};

PartTracks compileParts(const SourceText& score, const Score& sc, std::int64_t barTicks) {
  const int division = sc.division;
  const int bendRange = sc.bendRange;
  PartTracks out;
  std::vector<std::vector<Event>>& trackEvents = out.events;
  std::vector<Event> gmDrumEvents;
  std::int64_t& loopTicks = out.loopTicks;
  for (const Part& p : sc.parts) {
    PartCompiler pc{score, *p.line};
    pc.lineStarts = p.lineStarts;
    pc.channel = p.voice;
    pc.gmDrum = p.gmDrum;
    pc.gmKeyFromPitch = p.gmKeyFromPitch;
    pc.gmKey = p.gmKey;
    // A GM synthesizer hears every channel: a melodic part gets its GM
    // instrument, and the channel of an FM drum is turned down to nothing
    // there (the GM drum part plays it instead). The FM card passes over
    // both messages, so what it plays stays as it was.
    const auto ch = static_cast<std::uint8_t>(p.voice);
    if (p.gmProgram >= 0) pc.add(0, -1, {static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(p.gmProgram)});
    if (p.gmDrum) pc.add(0, -1, {static_cast<std::uint8_t>(0xB0 | ch), kMainVolume, 0});
    pc.division = division;
    pc.barTicks = barTicks;
    pc.bendRange = bendRange;
    std::size_t i = 0;
    pc.run(p.notes, i, 0);
    if (i < p.notes.size()) pc.fail("a ] without its [");
    if (pc.tiePending) pc.fail("the last note is tied to nothing");
    if (pc.now % barTicks != 0) pc.fail("the part does not end on a bar line");
    for (const Event& e : pc.events)
      if (e.tick > pc.now) pc.fail("a note sounds past the end of the part");
    if (loopTicks < 0) loopTicks = pc.now;
    if (pc.now != loopTicks)
      pc.fail("the part lasts " + std::to_string(pc.now / barTicks) + " bars and the first part " +
              std::to_string(loopTicks / barTicks));
    out.notes += pc.notes;
    out.pitchBends += pc.bends;
    trackEvents.push_back(std::move(pc.events));
    // in the order of the parts, then of the part's own events
    for (Event& e : pc.gmEvents) {
      e.serial += static_cast<int>(trackEvents.size()) << 24;
      gmDrumEvents.push_back(std::move(e));
    }
  }
  if (sc.gmDrums) {
    // the drum kit: program 1, the standard kit, once the channel is a
    // rhythm part (the GS message in track 0 comes first at tick 0)
    gmDrumEvents.push_back({0, -1, 0, {static_cast<std::uint8_t>(0xC0 | kGmDrumChannel), 0}});
    trackEvents.push_back(std::move(gmDrumEvents));
  }
  return out;
}

}   // namespace

CompiledSong compileSong(const SourceText& score, const SourceText& bankSource) {
  const std::map<std::string, Timbre> bank = parseBank(bankSource);
  const Score sc = readScore(score, bank);
  const int division = sc.division;
  const double bpm = sc.bpm;
  const int bendRange = sc.bendRange;
  const bool rhythm = sc.rhythm;
  const bool gmDrums = sc.gmDrums;
  const auto& tempoChanges = sc.tempoChanges;
  const auto& voiceInstrument = sc.voiceInstrument;
  const std::int64_t barTicks = static_cast<std::int64_t>(division) * 4 * sc.barNum / sc.barDen;
  CompiledSong song;
  PartTracks parts = compileParts(score, sc, barTicks);
  song.notes = parts.notes;
  song.pitchBends = parts.pitchBends;
  std::vector<std::vector<Event>>& trackEvents = parts.events;
  const std::int64_t loopTicks = parts.loopTicks;

  // the conductor: tempo, voice mode, bend range, timbres; later tempos
  const auto micros = [](double quarterBpm) {
    // whole milliseconds: the player's timer arithmetic drops the rest
    const auto ms = static_cast<std::uint32_t>(60000.0 / quarterBpm + 0.5);
    return ms * 1000u;
  };
  std::vector<Event> conductor;
  int serial = 0;
  conductor.push_back({0, 0, serial++, tempoEvent(micros(bpm))});
  conductor.push_back({0, 0, serial++, sequencerEvent(2, {static_cast<std::uint8_t>(rhythm ? 1 : 0)})});
  conductor.push_back({0, 0, serial++, sequencerEvent(3, {static_cast<std::uint8_t>(bendRange)})});
  for (const auto& [voice, name] : voiceInstrument) {
    std::vector<std::uint8_t> payload = {static_cast<std::uint8_t>(voice)};
    const Timbre& t = bank.at(name);
    payload.insert(payload.end(), t.begin(), t.end());
    conductor.push_back({0, 0, serial++, sequencerEvent(1, payload)});
  }
  if (gmDrums) {
    // GS "use for rhythm part" (address 40 1x 15, 1: drum map 1), which
    // makes the GM drum channel a drum part; x runs 0 for channel 9, 1 to 9
    // for channels 0 to 8, then 10 to 15 for channels 10 to 15. Sent twice:
    // to device 16, where a GS module listens unless set otherwise, and to
    // 127, every device (FluidSynth answers that one as it stands).
    const std::uint8_t part = static_cast<std::uint8_t>(
        0x10 | (kGmDrumChannel == 9 ? 0 : (kGmDrumChannel < 9 ? kGmDrumChannel + 1 : kGmDrumChannel)));
    for (const std::uint8_t device : {std::uint8_t{0x10}, std::uint8_t{0x7F}}) {
      std::vector<std::uint8_t> gs = {0x41, device, 0x42, 0x12, 0x40, part, 0x15, 0x01};
      int sum = 0;
      for (std::size_t i = 4; i < gs.size(); ++i) sum += gs[i];
      gs.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
      gs.push_back(0xF7);
      std::vector<std::uint8_t> e = {0xF0};
      appendVarLen(e, static_cast<std::uint32_t>(gs.size()));
      e.insert(e.end(), gs.begin(), gs.end());
      conductor.push_back({0, 0, serial++, e});
    }
  }
  std::vector<std::pair<std::int64_t, std::uint32_t>> tempoMap = {{0, micros(bpm)}};
  for (const auto& [bar, value] : tempoChanges) {
    const std::int64_t tick = (bar - 1) * barTicks;
    if (tick >= loopTicks) score.fail("a tempo change after the end of the song");
    conductor.push_back({tick, 0, serial++, tempoEvent(micros(value))});
    tempoMap.emplace_back(tick, micros(value));
  }
  std::stable_sort(tempoMap.begin(), tempoMap.end());

  // the length of the loop as the player's timer makes it: the rate the
  // player itself chooses for each tempo, floor and spreading included
  double seconds = 0;
  for (std::size_t t = 0; t < tempoMap.size(); ++t) {
    const std::int64_t from = tempoMap[t].first;
    const std::int64_t to = t + 1 < tempoMap.size() ? tempoMap[t + 1].first : loopTicks;
    const midi_player::Rate rate = midi_player::rateFor(static_cast<std::uint16_t>(division), tempoMap[t].second);
    const double countsPerTick = static_cast<double>(rate.divisor) * rate.interruptsPerTick;
    seconds += static_cast<double>(to - from) * countsPerTick / static_cast<double>(timer_service::kInputClockHz);
  }

  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  const int tracks = static_cast<int>(trackEvents.size()) + 1;
  file.push_back(static_cast<std::uint8_t>(tracks >> 8));
  file.push_back(static_cast<std::uint8_t>(tracks));
  file.push_back(static_cast<std::uint8_t>(division >> 8));
  file.push_back(static_cast<std::uint8_t>(division));
  const auto appendChunk = [&](const std::vector<std::uint8_t>& chunk) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  };
  appendChunk(trackChunk(conductor, loopTicks));
  for (auto& events : trackEvents) appendChunk(trackChunk(std::move(events), loopTicks));
  if (file.size() >= 65536)
    score.fail("the song comes to " + std::to_string(file.size()) + " bytes; the player loads less than 64 KB");

  song.file = std::move(file);
  song.loopTicks = loopTicks;
  song.loopSeconds = seconds;
  song.tracks = tracks;
  return song;
}

std::string makeSongFile(const fs::path& assets) {
  const SourceText score = readSource(assets / "song" / "score.txt");
  const SourceText bank = readSource(assets / "song" / "bank.txt");
  const CompiledSong song = compileSong(score, bank);
  // Long enough not to tire on a long walk, short enough to stay one song.
  if (song.loopSeconds < 60 || song.loopSeconds > 180)
    score.fail("the loop lasts " + std::to_string(song.loopSeconds) + " s; it should last 60 to 180 s");
  // Built from a range, not from a C string, so the many zero bytes of the file are kept.
  return std::string(song.file.begin(), song.file.end());
}

}   // namespace walk13data
