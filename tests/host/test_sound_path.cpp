// The card's samples flow one way: to the WAV file, a recording and a
// loudspeaker's queue, each only when it is there. A headless run keeps
// none for a loudspeaker it does not have, and the queue of a host that
// does not drain it never grows past its bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/machine_setup.h"
#include "music/fm_driver.h"
#include "platform/pc.h"
#include "support/test_support.h"

namespace {

constexpr pc::Nanos kSecond = 1000000000;

// A rig with its card in the slot and a note sounding; `seconds` of
// machine time later, the card rendered up to then.
void playNote(host::MachineRig& rig, int seconds) {
  ASSERT_EQ(rig.open(), "");
  ASSERT_NE(rig.card(), nullptr);
  ASSERT_EQ(FmDriver::detectAndInit(), 1);
  FmDriver::noteOn(0, 60);
  for (int s = 0; s < seconds; ++s) {
    rig.machine().advance(kSecond);
    rig.card()->renderUntil(rig.machine().now());
  }
}

TEST(SoundPath, HeadlessKeepsNoSamplesForALoudspeaker) {
  testing_support::TempDir dir;
  host::MachineSetup setup;   // no host registered a loudspeaker
  setup.wavFile = dir.file("run.wav");
  host::MachineRig rig(setup, dir.path().string());
  playNote(rig, 1);
  EXPECT_TRUE(rig.speakerSamples().empty());
  EXPECT_EQ(rig.close(), "");
  // The WAV file got the second of sound all the same.
  const auto wav = testing_support::readBytes(dir.file("run.wav"));
  EXPECT_GE((wav.size() - 44) / 2, static_cast<std::size_t>(pc::AdlibCard::samplesBefore(kSecond)));
}

TEST(SoundPath, ALoudspeakersQueueIsBounded) {
  testing_support::TempDir dir;
  host::MachineRig rig(host::MachineSetup{}, dir.path().string());
  rig.open();
  rig.addSpeaker();   // a window with sound
  playNote(rig, 1);
  EXPECT_EQ(rig.speakerSamples().size(), static_cast<std::size_t>(pc::AdlibCard::samplesBefore(rig.machine().now())));
  playNote(rig, 6);   // nobody drains it
  EXPECT_LE(rig.speakerSamples().size(), host::MachineRig::kMaxWaitingSamples);
  EXPECT_FALSE(rig.speakerSamples().empty());
  rig.close();
}

}   // namespace
