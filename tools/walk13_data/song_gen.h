// "d.mid": the background music, compiled from a text score and a bank of
// FM instruments (assets/song/score.txt, assets/song/bank.txt) into a
// Standard MIDI File of format 1 that carries its own instruments.
//
// The file: track 0 holds the set-up at tick 0, in this order: the tempo,
// the voice mode (sequencer-specific event 00 00 3F type 2), the bend
// range (type 3) and a timbre for every voice the score uses (type 1:
// voice, then the 28 timbre values). Each part of the score has a track of
// its own, MIDI channel n playing FM voice n; in the percussive mode the
// drums are voices 6 (bass drum), 7 (snare), 8 (tom-tom), 9 (cymbal) and 10
// (hi-hat). Every track ends at the same tick, the length of the loop, with
// every note released, so that the song repeats without a seam.
//
// For a General MIDI synthesizer on the MIDI port the file also carries,
// in messages the FM card passes over: a program change at tick 0 for each
// melodic part that names a GM instrument, and for the drums a GM drum part
// of its own on channel 11 (a channel the card has no voice for), made a
// rhythm part by a GS system-exclusive message in track 0, with a copy of
// every FM drum note as the GM drum key its part names; the FM drums'
// channels are turned down to nothing there (main volume 0) so that a GM
// synthesizer does not play them as melodies. The FM rendering is the same
// with or without these.
//
// The bank: "instrument NAME" and then a "mod" and a "car" line (the
// modulator and the carrier operator; a one-operator drum needs only "mod"),
// each a list of NAME=VALUE fields: ksl mult fb ar sl eg dr rr tl am vib ksr
// fm ws, 0 when not given. fb and fm are read from the modulator only, as
// the chip has them once per channel.
//
// The score, line by line:
//   division N          ticks per quarter note (default 96)
//   tempo BPM           quarter notes a minute, kept to whole milliseconds
//   tempo BPM at BAR    a tempo change at the start of a bar (1 = the first)
//   bend-range N        pitch-bend range in semitones (1..12)
//   rhythm on|off       the percussive voice mode
//   time N/D            the bar, for the bar checks
//   define NAME { ... } a phrase, used as $NAME
//   part NAME voice V instrument I [GM]   the notes, up to the line "end";
//                       GM: "gm N" the GM program (1..128) of a melodic part,
//                       "gm drum KEY" the GM drum key of every note of a drum,
//                       "gm drum +N" each note's pitch as written (before k)
//                       plus N
// Notes (in the manner of MML): c d e f g a b with + (sharp) or - (flat),
// then a length (1 2 4 8 16 32, 1 = a whole note) and dots; r a rest;
// o N the octave (o4 c is middle C, MIDI note 60), < and > one octave down
// and up; l N the length of notes given none; v N the velocity (1..127),
// v+N v-N a change of it; q N the part of its length that a note sounds,
// in eighths (8 = all); k N, k+N, k-N the key: the notes that follow sound
// N semitones higher (k N, k+N) or lower (k-N), k0 as written, so that a
// phrase can be played in another key; & after a note ties it to the next
// (the same pitch goes on, another pitch slurs to it without a new
// attack); / before a note slides into it from a semitone below within a
// 32nd note (pitch bends); [ ... ]N repeats N times; | checks that a bar
// ends here.
// Everything from # to the end of a line is a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_tool.h"

namespace walk13data {

// The FM timbre of the player's type-1 event: 13 values for each of the two
// operators in the order KSL MULT FB AR SL EG DR RR TL AM VIB KSR FM, then
// the two wave selects.
using Timbre = std::array<std::uint8_t, 28>;

struct CompiledSong {
  std::vector<std::uint8_t> file;   // the Standard MIDI File
  std::int64_t loopTicks = 0;
  double loopSeconds = 0;   // as the player's timer counts it
  int tracks = 0;
  int notes = 0;
  int pitchBends = 0;
};

// Compiles the score with the bank; errors are ToolErrors naming the source
// and line.
CompiledSong compileSong(const SourceText& score, const SourceText& bank);

// The bytes of d.mid, made from assets/song/score.txt and bank.txt.
std::string makeSongFile(const fs::path& assets);

}   // namespace walk13data
