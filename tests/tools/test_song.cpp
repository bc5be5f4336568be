// The song that walk13-data makes: its file read event by event, and played
// through the engine's own MIDI player and FM driver from start to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "support/test_support.h"
#include "timer/timer_service.h"
#include "tools/generated_data.h"

namespace {

using testing_support::readBytes;
using testing_support::TempDir;
namespace fs = std::filesystem;

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

// ---- the file as a list of events (what the test expects to find in it)

struct SongEvent {
  std::int64_t tick = 0;
  int track = 0;
  std::uint8_t status = 0;   // 0x8n 0x9n 0xBn 0xCn 0xEn, 0xF0 system exclusive, 0xFF meta
  std::uint8_t metaType = 0;
  std::vector<std::uint8_t> data;   // channel data bytes, or the meta payload
};

struct SongFile {
  int format = -1;
  int division = 0;
  std::vector<std::vector<SongEvent>> tracks;
  std::vector<std::int64_t> trackEnd;   // tick of each end-of-track event
  std::string problem;                  // empty when the file reads cleanly
};

std::uint32_t readVarLen(const std::vector<std::uint8_t>& f, std::size_t& p, std::size_t end) {
  std::uint32_t v = 0;
  for (int n = 0; n < 4 && p < end; ++n) {
    const std::uint8_t b = f[p++];
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  return 0xFFFFFFFF;
}

SongFile readSong(const std::vector<std::uint8_t>& f) {
  SongFile s;
  const auto be = [&](std::size_t p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | f[p + i];
    return v;
  };
  if (f.size() < 14 || std::string(f.begin(), f.begin() + 4) != "MThd" || be(4, 4) != 6) {
    s.problem = "no MThd header of 6 bytes";
    return s;
  }
  s.format = static_cast<int>(be(8, 2));
  const int tracks = static_cast<int>(be(10, 2));
  s.division = static_cast<int>(be(12, 2));
  std::size_t p = 14;
  for (int t = 0; t < tracks; ++t) {
    if (p + 8 > f.size() || std::string(f.begin() + p, f.begin() + p + 4) != "MTrk") {
      s.problem = "track " + std::to_string(t) + " has no MTrk chunk";
      return s;
    }
    const std::size_t end = p + 8 + be(p + 4, 4);
    if (end > f.size()) {
      s.problem = "track " + std::to_string(t) + " runs past the file";
      return s;
    }
    p += 8;
    std::vector<SongEvent> events;
    std::int64_t tick = 0;
    bool ended = false;
    while (p < end && !ended) {
      tick += readVarLen(f, p, end);
      if (p >= end) break;
      SongEvent e;
      e.tick = tick;
      e.track = t;
      e.status = f[p++];
      const int kind = e.status & 0xF0;
      if (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0) {
        e.data.assign(f.begin() + p, f.begin() + p + 2);
        p += 2;
      } else if (kind == 0xC0) {
        e.data.assign(f.begin() + p, f.begin() + p + 1);
        p += 1;
      } else if (e.status == 0xF0) {
        const std::uint32_t n = readVarLen(f, p, end);
        e.data.assign(f.begin() + p, f.begin() + p + n);
        p += n;
      } else if (e.status == 0xFF) {
        e.metaType = f[p++];
        const std::uint32_t n = readVarLen(f, p, end);
        e.data.assign(f.begin() + p, f.begin() + p + n);
        p += n;
        if (e.metaType == 0x2F) {
          ended = true;
          s.trackEnd.push_back(tick);
        } else if (e.metaType != 0x51 && e.metaType != 0x7F) {
          s.problem = "meta event " + std::to_string(e.metaType) + " in track " + std::to_string(t);
        }
      } else {
        s.problem = "status " + std::to_string(e.status) + " in track " + std::to_string(t);
        return s;
      }
      events.push_back(std::move(e));
    }
    if (!ended || p != end) {
      s.problem = "track " + std::to_string(t) + " does not end with its end-of-track event";
      return s;
    }
    s.tracks.push_back(std::move(events));
  }
  if (p != f.size()) s.problem = "bytes after the last track";
  return s;
}

// The sequencer-specific events of the FM player: 00 00 3F, a 16-bit type.
bool isFmEvent(const SongEvent& e, int type) {
  return e.status == 0xFF && e.metaType == 0x7F && e.data.size() >= 5 && e.data[0] == 0 && e.data[1] == 0 &&
         e.data[2] == 0x3F && ((e.data[3] << 8) | e.data[4]) == type;
}

class SongFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(generatedData().run.status, 0) << generatedData().run.err;
    bytes_ = new std::vector<std::uint8_t>(readBytes(generatedData().file("d.mid")));
  }
  static void TearDownTestSuite() { delete bytes_; }
  static std::vector<std::uint8_t>* bytes_;
};
std::vector<std::uint8_t>* SongFileTest::bytes_ = nullptr;

TEST_F(SongFileTest, IsAFormatOneFileOfKnownEventsWhoseTracksEndTogether) {
  const SongFile s = readSong(*bytes_);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  EXPECT_EQ(s.format, 1);
  EXPECT_GT(s.division, 0);
  ASSERT_GE(s.tracks.size(), 6u);
  EXPECT_LE(s.tracks.size(), 16u);   // the player reads 16 tracks at most
  EXPECT_LT(bytes_->size(), 65536u);
  for (std::int64_t end : s.trackEnd) EXPECT_EQ(end, s.trackEnd[0]) << "every track ends at the loop point";
  // every sequencer event is one of the player's three types
  for (const auto& track : s.tracks)
    for (const SongEvent& e : track)
      if (e.status == 0xFF && e.metaType == 0x7F) {
        EXPECT_TRUE(isFmEvent(e, 1) || isFmEvent(e, 2) || isFmEvent(e, 3)) << "track " << e.track << " tick " << e.tick;
      }
}

// The set-up at tick 0 of track 0 comes first: tempo, percussive mode (which
// reloads the default timbres, so before the timbres), the bend range, and
// a timbre for every voice that plays a note; the drums sit on channels 6
// to 10.
TEST_F(SongFileTest, SetsModeBendRangeAndEveryVoicesTimbreBeforeItsFirstNote) {
  const SongFile s = readSong(*bytes_);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  const std::vector<SongEvent>& conductor = s.tracks[0];
  int modeAt = -1, rangeAt = -1, tempos = 0;
  std::map<int, int> timbreAt;   // voice -> index in track 0
  for (int k = 0; k < static_cast<int>(conductor.size()); ++k) {
    const SongEvent& e = conductor[k];
    if (e.status == 0xFF && e.metaType == 0x51) ++tempos;
    if (isFmEvent(e, 2)) {
      EXPECT_EQ(e.tick, 0);
      ASSERT_EQ(e.data.size(), 6u);
      EXPECT_EQ(e.data[5], 1) << "the percussive mode";
      modeAt = k;
    }
    if (isFmEvent(e, 3)) {
      ASSERT_EQ(e.data.size(), 6u);
      EXPECT_GE(e.data[5], 1);
      EXPECT_LE(e.data[5], 12);
      rangeAt = k;
    }
    if (isFmEvent(e, 1)) {
      EXPECT_EQ(e.tick, 0);
      ASSERT_EQ(e.data.size(), 5u + 1 + 28);
      EXPECT_GT(modeAt, -1) << "a timbre before the mode switch would be lost";
      timbreAt[e.data[5]] = k;
    }
  }
  EXPECT_GE(modeAt, 0);
  EXPECT_GE(rangeAt, 0);
  EXPECT_GE(tempos, 2) << "a tempo at the start and at least one change";
  ASSERT_FALSE(conductor.empty());
  EXPECT_EQ(conductor[0].metaType, 0x51) << "the tempo is the first event";

  std::set<int> drums, melodic;
  for (std::size_t t = 1; t < s.tracks.size(); ++t)
    for (const SongEvent& e : s.tracks[t])
      if ((e.status & 0xF0) == 0x90 && e.data[1] > 0 && (e.status & 0x0F) < 11) {
        const int voice = e.status & 0x0F;
        EXPECT_TRUE(timbreAt.count(voice)) << "voice " << voice << " plays without a timbre of its own";
        (voice >= 6 ? drums : melodic).insert(voice);
      }
  EXPECT_EQ(drums, (std::set<int>{6, 7, 8, 9, 10})) << "bass drum, snare, tom-tom, cymbal and hi-hat";
  for (int v : melodic) EXPECT_LT(v, 6) << "channels 6 to 10 are the drums in the percussive mode";
}

// For a General MIDI synthesizer on the MIDI port: every melodic part has
// its GM instrument before its first note, the FM drums' channels are
// turned down to nothing there, and a GM drum part on a channel the FM card
// has no voice for (made a rhythm part by a GS message with a right
// checksum) plays a GM drum key at the tick and velocity of every FM drum
// note, and releases it.
TEST_F(SongFileTest, GivesEveryPartItsGeneralMidiInstrument) {
  const SongFile s = readSong(*bytes_);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  int rhythmParts = 0;
  for (const SongEvent& e : s.tracks[0])
    if (e.status == 0xF0) {
      // 41 dev 42 12 | 40 1B 15 01 | checksum F7: channel 11 a rhythm part
      ASSERT_EQ(e.data.size(), 10u);
      EXPECT_EQ(e.tick, 0);
      EXPECT_EQ(e.data[0], 0x41);
      EXPECT_EQ(std::vector<std::uint8_t>(e.data.begin() + 2, e.data.begin() + 8),
                (std::vector<std::uint8_t>{0x42, 0x12, 0x40, 0x1B, 0x15, 0x01}));
      EXPECT_EQ((e.data[4] + e.data[5] + e.data[6] + e.data[7] + e.data[8]) % 128, 0) << "the GS checksum";
      EXPECT_EQ(e.data[9], 0xF7);
      ++rhythmParts;
    }
  EXPECT_GE(rhythmParts, 1);

  std::map<int, int> program;                                             // channel -> program at tick 0
  std::set<int> silenced;                                                 // channels with main volume 0 at tick 0
  std::map<int, std::int64_t> firstNote;                                  // channel -> tick of its first note
  std::multiset<std::tuple<std::int64_t, int, int>> fmDrumOn, gmDrumOn;   // tick, velocity, channel/key
  int gmKit = -1;
  std::map<int, int> gmHeld;   // key -> notes held
  for (std::size_t t = 1; t < s.tracks.size(); ++t)
    for (const SongEvent& e : s.tracks[t]) {
      const int kind = e.status & 0xF0, ch = e.status & 0x0F;
      if (kind == 0xC0) {
        EXPECT_EQ(e.tick, 0);
        EXPECT_FALSE(firstNote.count(ch)) << "channel " << ch << ": the program after the first note";
        (ch == 11 ? gmKit : program[ch]) = e.data[0];
      }
      if (kind == 0xB0 && e.data[0] == 7 && e.data[1] == 0 && e.tick == 0) silenced.insert(ch);
      const bool on = kind == 0x90 && e.data[1] > 0, off = kind == 0x80 || (kind == 0x90 && e.data[1] == 0);
      if (on && !firstNote.count(ch)) firstNote[ch] = e.tick;
      if (on && ch >= 6 && ch <= 10) fmDrumOn.insert({e.tick, e.data[1], ch});
      if (ch != 11) continue;
      if (on) {
        EXPECT_GE(e.data[0], 35);   // the GM drum map: 35 to 81
        EXPECT_LE(e.data[0], 81);
        gmDrumOn.insert({e.tick, e.data[1], e.data[0]});
        ++gmHeld[e.data[0]];
      } else if (off) {
        EXPECT_GT(gmHeld[e.data[0]]--, 0) << "a GM drum released that was not struck, tick " << e.tick;
      }
    }
  for (int ch = 0; ch < 6; ++ch)
    if (firstNote.count(ch)) {
      EXPECT_TRUE(program.count(ch)) << "melodic channel " << ch << " has no GM instrument";
    }
  EXPECT_EQ(silenced, (std::set<int>{6, 7, 8, 9, 10})) << "the FM drums' channels, silent on a GM synthesizer";
  EXPECT_EQ(gmKit, 0) << "the standard drum kit";
  for (const auto& [key, held] : gmHeld) EXPECT_EQ(held, 0) << "GM drum " << key << " held at the loop point";
  // the same strokes, tick and velocity, whichever drum plays them
  const auto strokes = [](const std::multiset<std::tuple<std::int64_t, int, int>>& notes) {
    std::multiset<std::pair<std::int64_t, int>> out;
    for (const auto& [tick, velocity, which] : notes) out.insert({tick, velocity});
    return out;
  };
  EXPECT_EQ(fmDrumOn.size(), gmDrumOn.size());
  EXPECT_EQ(strokes(fmDrumOn), strokes(gmDrumOn));
}

// ---- the FM card's part of a run

// The file without what only a GM synthesizer hears: control and program
// changes, system exclusive messages and every message on a channel the
// FM card has no voice for; a track left with no channel message goes.
std::vector<std::uint8_t> withoutGeneralMidi(const SongFile& s) {
  std::vector<std::vector<std::uint8_t>> chunks;
  for (std::size_t t = 0; t < s.tracks.size(); ++t) {
    std::vector<std::uint8_t> body;
    std::int64_t now = 0;
    bool kept = t == 0;
    for (const SongEvent& e : s.tracks[t]) {
      const int kind = e.status & 0xF0;
      const bool channel = kind >= 0x80 && kind <= 0xE0;
      if (e.status == 0xF0 || kind == 0xB0 || kind == 0xC0 || (channel && (e.status & 0x0F) >= 11)) continue;
      if (e.status == 0xFF && e.metaType == 0x2F) continue;
      kept = kept || channel;
      std::uint32_t delta = static_cast<std::uint32_t>(e.tick - now);
      now = e.tick;
      std::vector<std::uint8_t> v;
      do v.insert(v.begin(), static_cast<std::uint8_t>((delta & 0x7F) | (v.empty() ? 0 : 0x80)));
      while (delta >>= 7);
      body.insert(body.end(), v.begin(), v.end());
      body.push_back(e.status);
      if (e.status == 0xFF) {
        body.push_back(e.metaType);
        body.push_back(static_cast<std::uint8_t>(e.data.size()));   // short meta events only
        EXPECT_LT(e.data.size(), 128u);
      }
      body.insert(body.end(), e.data.begin(), e.data.end());
    }
    if (!kept) continue;
    std::uint32_t delta = static_cast<std::uint32_t>(s.trackEnd[t] - now);
    std::vector<std::uint8_t> v;
    do v.insert(v.begin(), static_cast<std::uint8_t>((delta & 0x7F) | (v.empty() ? 0 : 0x80)));
    while (delta >>= 7);
    body.insert(body.end(), v.begin(), v.end());
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    const auto n = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> chunk = {'M',
                                       'T',
                                       'r',
                                       'k',
                                       static_cast<std::uint8_t>(n >> 24),
                                       static_cast<std::uint8_t>(n >> 16),
                                       static_cast<std::uint8_t>(n >> 8),
                                       static_cast<std::uint8_t>(n)};
    chunk.insert(chunk.end(), body.begin(), body.end());
    chunks.push_back(std::move(chunk));
  }
  std::vector<std::uint8_t> file = {'M',
                                    'T',
                                    'h',
                                    'd',
                                    0,
                                    0,
                                    0,
                                    6,
                                    0,
                                    1,
                                    0,
                                    static_cast<std::uint8_t>(chunks.size()),
                                    static_cast<std::uint8_t>(s.division >> 8),
                                    static_cast<std::uint8_t>(s.division)};
  for (const auto& c : chunks) file.insert(file.end(), c.begin(), c.end());
  return file;
}

// What the FM card plays of a run, a loop of the song and a little more,
// as a DRO capture: the same with or without the song's General MIDI
// messages, and the same as tests/golden/song-fm.dro, the capture of the
// song before it had any (WALK13_UPDATE_GOLDEN=1 rewrites it when the song
// itself changes).
TEST_F(SongFileTest, TheFmCardPlaysTheSameWithOrWithoutTheGeneralMidiPart) {
  const SongFile s = readSong(*bytes_);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  TempDir fmOnly;
  for (const auto& entry : fs::directory_iterator(generatedData().dir->path()))
    fs::copy_file(entry.path(), fmOnly.path() / entry.path().filename());
  const std::vector<std::uint8_t> stripped = withoutGeneralMidi(s);
  ASSERT_LT(stripped.size(), bytes_->size());
  ASSERT_TRUE(readSong(stripped).problem.empty()) << readSong(stripped).problem;
  writeBytes(fmOnly.file("d.mid"), stripped);

  TempDir out;
  std::vector<std::vector<std::uint8_t>> captures;
  for (const std::string& data : {generatedData().dir->path().string(), fmOnly.path().string()}) {
    const std::string dro = out.file("run" + std::to_string(captures.size()) + ".dro");
    const auto r = testing_support::runLauncher({"--headless", "--data", data, "--frames", "9600", "--dro", dro});
    ASSERT_EQ(r.status, 0) << r.err;
    captures.push_back(readBytes(dro));
  }
  ASSERT_GT(captures[0].size(), 10000u);
  EXPECT_TRUE(captures[0] == captures[1]) << "the GM messages change what the FM card plays";

  const std::string golden = testing_support::sourcePath("tests/golden/song-fm.dro");
  if (std::getenv("WALK13_UPDATE_GOLDEN") != nullptr) writeBytes(golden, captures[0]);
  EXPECT_TRUE(readBytes(golden) == captures[0]) << "the FM card's part of the run differs from song-fm.dro";
}

// Velocities that vary, a few pitch bends, and no note that is still on at
// the loop point.
TEST_F(SongFileTest, ShapesItsDynamicsBendsAFewNotesAndReleasesEveryNote) {
  const SongFile s = readSong(*bytes_);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  std::set<int> velocities;
  int bends = 0;
  for (std::size_t t = 1; t < s.tracks.size(); ++t) {
    std::array<int, 16> sounding{};   // notes on per channel
    for (const SongEvent& e : s.tracks[t]) {
      const int kind = e.status & 0xF0, ch = e.status & 0x0F;
      if (ch >= 11) continue;   // the GM drum part, whose drums overlap; checked on its own
      if (kind == 0x90 && e.data[1] > 0) {
        EXPECT_EQ(sounding[ch], 0) << "track " << t << " tick " << e.tick << ": a voice plays one note at a time";
        ++sounding[ch];
        velocities.insert(e.data[1]);
      } else if (kind == 0x80 || kind == 0x90) {
        EXPECT_EQ(sounding[ch], 1) << "track " << t << " tick " << e.tick << ": a note off with no note on";
        sounding[ch] = 0;
      } else if (kind == 0xE0) {
        ++bends;
        EXPECT_LT(ch, 7) << "the FM driver bends voices 0 to 6 only in the percussive mode";
      }
    }
    for (int ch = 0; ch < 16; ++ch)
      EXPECT_EQ(sounding[ch], 0) << "track " << t << " leaves a note on at the loop point";
  }
  EXPECT_GE(velocities.size(), 6u);
  EXPECT_GT(bends, 0);
  EXPECT_LT(bends, 200) << "a few bends, not a stream";
}

// Played by the engine from start to end once: every track read to its end,
// the loop 120 to 180 seconds long as the timer counts it, and each voice
// holding the timbre the file gives it when it sounds its first note.
TEST_F(SongFileTest, PlaysThroughTheEnginesPlayerFromStartToEnd) {
  const SongFile file = readSong(*bytes_);
  ASSERT_TRUE(file.problem.empty()) << file.problem;
  std::map<int, std::vector<std::uint8_t>> timbre;   // voice -> 28 values
  for (const SongEvent& e : file.tracks[0])
    if (isFmEvent(e, 1)) timbre[e.data[5]] = std::vector<std::uint8_t>(e.data.begin() + 6, e.data.end());

  testing_support::MachineFixture machine;
  machine.machine().dos().currentDirectory = generatedData().dir->path().string();
  MidiSong song;
  MidiPlayer::selectOutput(1);
  ASSERT_EQ(MidiPlayer::load(song, "d.mid"), 1);
  MidiPlayer::play(song, 1);
  ASSERT_EQ(midi_player::state.playState, midi_player::kPlaying);
  ASSERT_EQ(midi_player::state.trackCount, file.tracks.size());

  // first slot of each voice in the percussive mode
  constexpr int kFirstSlot[11] = {0, 1, 2, 6, 7, 8, 12, 16, 14, 17, 13};
  constexpr std::uint8_t kRhythmBit[11] = {0, 0, 0, 0, 0, 0, 0x10, 0x08, 0x04, 0x02, 0x01};
  std::set<int> started;
  const auto checkNewVoices = [&] {
    for (int v = 0; v < 11; ++v) {
      const bool on = v < 6 ? fm_driver::state.voiceKeyOn[v] != 0 : (fm_driver::state.rhythmBits & kRhythmBit[v]) != 0;
      if (!on || started.count(v)) continue;
      started.insert(v);
      ASSERT_TRUE(timbre.count(v)) << "voice " << v;
      const fm_driver::SlotParams& slot = fm_driver::state.slotParams[kFirstSlot[v]];
      for (int k = 0; k < 13; ++k) EXPECT_EQ(slot[k], timbre[v][k]) << "voice " << v << " value " << k;
      EXPECT_EQ(slot[13], timbre[v][26]) << "voice " << v << " wave";
    }
  };
  checkNewVoices();

  double seconds = 0;
  std::uint32_t wait = static_cast<std::uint16_t>(timer_service::countdown);
  int calls = 0;
  while (!midi_player::state.endReached && calls < 200000) {
    const std::uint32_t divisor = timer_service::divisor == 0 ? 65536u : timer_service::divisor;
    seconds += static_cast<double>(wait) * divisor / 1193182.0;
    wait = MidiPlayer::tick();
    ++calls;
    if (!midi_player::state.endReached) checkNewVoices();
  }
  ASSERT_TRUE(midi_player::state.endReached);
  for (int t = 0; t < midi_player::state.trackCount; ++t) {
    EXPECT_EQ(midi_player::state.runningStatus[t], midi_player::kEndedStatus) << "track " << t;
    // the end-of-track event that stopped the track is the last of its
    // chunk: at most its type and length bytes lie beyond the position
    EXPECT_GE(midi_player::state.trackPos[t] + 2, midi_player::state.trackEnd[t])
        << "track " << t << " was not read to its end";
    EXPECT_LE(midi_player::state.trackPos[t], midi_player::state.trackEnd[t]) << "track " << t;
  }
  EXPECT_EQ(started.size(), timbre.size()) << "every voice with a timbre plays";
  EXPECT_GE(seconds, 120.0);
  EXPECT_LE(seconds, 180.0);
  RecordProperty("loop_seconds", std::to_string(seconds));
  MidiPlayer::unload(song);
}

// The last A section is the first one a whole tone higher: the tune of
// bars 37 to 44 is that of bars 5 to 12, every note two semitones up.
TEST_F(SongFileTest, TheLastASectionLiftsTheTuneAWholeTone) {
  const SongFile s = readSong(*bytes_);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  const std::int64_t bar = 4 * s.division;
  std::vector<std::pair<std::int64_t, int>> first, last;   // (tick in the section, pitch) of the lead, voice 4
  for (std::size_t t = 1; t < s.tracks.size(); ++t)
    for (const SongEvent& e : s.tracks[t])
      if (e.status == 0x94 && e.data[1] > 0) {
        if (e.tick >= 4 * bar && e.tick < 12 * bar) first.emplace_back(e.tick - 4 * bar, e.data[0]);
        if (e.tick >= 36 * bar && e.tick < 44 * bar) last.emplace_back(e.tick - 36 * bar, e.data[0] - 2);
      }
  EXPECT_GE(first.size(), 25u);
  EXPECT_EQ(first, last);
}

// The song as the program plays it on the AdLib card, one loop and a
// little more, headless: loud enough to be heard over a walk (peak near
// full scale, never a clipped sample), and with dynamics, the loudest ten
// seconds at least twice the level of the quietest.
TEST_F(SongFileTest, ThePlayedLoopUsesTheHeadroomWithoutClippingAndBreathes) {
  TempDir out;
  const auto r = testing_support::runLauncher({"--headless", "--data", generatedData().dir->path().string(), "--frames",
                                               "9600", "--wav", out.file("song.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto bytes = readBytes(out.file("song.wav"));
  ASSERT_GT(bytes.size(), 44u);
  std::vector<double> samples;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8) / 32768.0);
  double peak = 0, energy = 0;
  int clipped = 0;
  for (double v : samples) {
    peak = std::max(peak, std::abs(v));
    energy += v * v;
    clipped += std::abs(v) >= 32767.0 / 32768.0;
  }
  const double rmsDb = 10 * std::log10(energy / static_cast<double>(samples.size()));
  const double peakDb = 20 * std::log10(peak);
  EXPECT_EQ(clipped, 0);
  EXPECT_GT(peakDb, -3.0);
  EXPECT_GT(rmsDb, -22.0);
  RecordProperty("peak_dbfs", std::to_string(peakDb));
  RecordProperty("rms_dbfs", std::to_string(rmsDb));
  // ten-second windows over the first 130 seconds, one loop
  const std::size_t window = 497160;
  double loudest = 0, quietest = 1e9;
  for (std::size_t start = 0; start + window <= samples.size() && start < 13 * window; start += window) {
    double e = 0;
    for (std::size_t i = start; i < start + window; ++i) e += samples[i] * samples[i];
    loudest = std::max(loudest, e), quietest = std::min(quietest, e);
  }
  EXPECT_GT(loudest, 4 * quietest) << "the loudest section is at least 6 dB above the quietest";
}

}   // namespace
