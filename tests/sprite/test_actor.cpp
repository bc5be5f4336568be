// Animations: the frame list, the animation file and its damaged forms, and
// playback (frame timer, direction, end of a pass, the draw modes).
#include <gtest/gtest.h>

#include <cerrno>

#include <functional>
#include <random>

#include "platform/far_heap.h"
#include "sprite/actor.h"
#include "sprite_test_util.h"

using sprite_test::at;
using sprite_test::Bytes;
using testing_support::MachineFixture;
using testing_support::readBytes;
using testing_support::TempDir;

namespace {

// Animation files are put together here byte by byte, loaded through Actor, and judged by the
// frame list that results and by the pixels that draw leaves on the page. A file is the eight
// bytes of kActorMagic, a count word with its low byte first, and the sprite bodies one after
// another. The count is passed apart from the bodies, so a test can make the two disagree.
// Playback tests use one-pixel frames whose colour is their number; reading that pixel back after
// each draw turns a run of calls into a list of frame numbers.
Bytes animationFile(const std::vector<Bytes>& bodies, int count) {
  Bytes b(kActorMagic, kActorMagic + 8);
  sprite_test::putWord(b, count);
  for (const Bytes& body : bodies) b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A 1 x 1 frame of one colour, raw.
Bytes dot(std::uint8_t colour) { return sprite_test::rawBody(1, 1, {colour}); }

// gtest builds a new object for each test, so the directory and the captured error text in
// fixture.err are made afresh. Actors are local to the tests and take their frames from files
// written below dir.
class ActorTest : public ::testing::Test {
 protected:
  MachineFixture fixture;
  TempDir dir;

  // The static serial number gives each written file a name of its own. The result of load is not
  // checked here, so a caller that depends on the frames asserts frameCount itself.
  void loadFile(Actor& actor, const Bytes& file) {
    static int serial = 0;
    const std::string name = "a" + std::to_string(serial++) + ".act";
    dir.write(name, file);
    actor.load(dir.file(name).c_str());
  }
  // n one-pixel frames of colours 1..n.
  void loadDots(Actor& actor, int n) {
    // Colours start at 1 because play() reads 0 as "nothing was drawn". The ASSERT below ends only
    // this helper, not the test that called it.
    std::vector<Bytes> bodies;
    for (int i = 1; i <= n; ++i) bodies.push_back(dot(static_cast<std::uint8_t>(i)));
    loadFile(actor, animationFile(bodies, n));
    ASSERT_EQ(actor.frameCount, n);
  }
  // What each of `calls` draws shows: the frame's colour, or 0 for none.
  std::vector<int> play(Actor& actor, int calls) {
    // The pixel is cleared before every draw; without that, a call that draws nothing would still
    // show the colour of the call before.
    std::vector<int> shown;
    for (int i = 0; i < calls; ++i) {
      at(50, 50) = 0;
      actor.draw(50, 50, 100);
      shown.push_back(at(50, 50));
    }
    return shown;
  }
  // Counts from 1 by walking the prev links back to the head, so it needs a current frame: a
  // frameless actor would be a null dereference.
  int index(const Actor& actor) {
    int i = 1;
    for (const ActorFrame* f = actor.current; f->prev != nullptr; f = f->prev) ++i;
    return i;
  }
};

// These two spell out an expected run of draws: join({times(1, 2), {0}}) is 1, 1, 0.
std::vector<int> times(int colour, int n) { return std::vector<int>(static_cast<std::size_t>(n), colour); }
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---- the file

TEST_F(ActorTest, SaveThenLoadRoundTripsFramesOfMixedSizesAndPackings) {
  std::mt19937 random(7);
  std::vector<Bytes> bodies;
  std::vector<Bytes> images;
  // Width, height and packing of each frame. The one-pixel frame and the odd sizes sit beside one
  // of 20,000 pixels.
  const int sizes[][3] = {{3, 2, 0}, {40, 17, 1}, {1, 1, 1}, {200, 100, 0}, {17, 9, 2}};
  for (const auto& s : sizes) {
    Bytes pixels(static_cast<std::size_t>(s[0] * s[1]));
    // Each stretch of 50 pixels is 20 of colour 4 followed by 30 of noise, so a packed frame has
    // both long runs and stretches with hardly any. The fixed seed keeps the bytes the same from
    // run to run.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 50 < 20 ? 4 : random());
    images.push_back(pixels);
    // All bodies go in raw. The position is made from the size, with y negative, so the checks
    // below also catch a sign lost on the way through the file.
    bodies.push_back(sprite_test::rawBody(s[0], s[1], pixels, 0, s[0], -s[1]));
  }
  Actor first;
  loadFile(first, animationFile(bodies, 5));
  ASSERT_EQ(first.frameCount, 5);
  // Give the frames their packings and write them out.
  {
    ActorFrame* f = first.current;
    // Only the field changes; the pixels in memory stay as they were loaded. The packing therefore
    // takes effect when save writes the frame.
    for (const auto& s : sizes) f->packing = static_cast<std::int16_t>(s[2]), f = f->next;
  }
  // Moved off the first frame so that the check after saving means something: a save that rewound
  // the list would leave index 1 instead of 5.
  first.toLast();
  ASSERT_EQ(first.save(dir.file("one.act").c_str()), 1);
  EXPECT_EQ(index(first), 5) << "saving keeps the current frame";

  Actor second(dir.file("one.act").c_str());
  ASSERT_EQ(second.frameCount, 5);
  EXPECT_EQ(second.current->prev, nullptr) << "loading leaves the first frame current";
  const ActorFrame* f = second.current;
  for (std::size_t i = 0; i < 5; ++i, f = f->next) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, sizes[i][0]);
    EXPECT_EQ(f->height, sizes[i][1]);
    EXPECT_EQ(f->packing, sizes[i][2]);
    EXPECT_EQ(f->posX, sizes[i][0]);
    EXPECT_EQ(f->posY, -sizes[i][1]);
    EXPECT_EQ(Bytes(f->pixels, f->pixels + images[i].size()), images[i]) << i;
  }
  // After five steps the walk must have run off the end; a longer list would leave f on a sixth
  // frame.
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(second.save(dir.file("two.act").c_str()), 1);
  // Loading and saving again gives the same bytes, so nothing is lost or reordered between the two
  // files.
  EXPECT_EQ(readBytes(dir.file("two.act")), readBytes(dir.file("one.act")));
  // The playback fields are not part of the file.
  EXPECT_EQ(second.period, 10);
  // Together with the period of 10, these are the values a newly loaded actor starts from, and the
  // timing tests below count from them.
  EXPECT_EQ(second.counter, 0);
  EXPECT_EQ(second.mode, 1);
  EXPECT_EQ(second.flags, 2);
}

TEST_F(ActorTest, DamagedFilesKeepTheFramesThatCameThrough) {
  const Bytes raw = sprite_test::rawBody(4, 4, Bytes(16, 9));
  // Two data bytes stand for all 16 pixels here, so removing the last one leaves a body that is
  // short by half.
  const Bytes packed = sprite_test::rawBody(4, 4, {0x8F, 9}, 1);
  const Bytes rawCut(raw.begin(), raw.end() - 3);
  const Bytes packedCut(packed.begin(), packed.end() - 1);
  // Seven bytes end in the middle of the fourth of the five header words.
  const Bytes headerCut(raw.begin(), raw.begin() + 7);
  // frames is how many frames must stay linked, result what load returns. A packed body that is
  // cut still counts as a frame: in the second case 2 frames stay and load fails only because the
  // third body is absent, while the same cut in the last counted body gives 3 frames and a result
  // of 1. A raw body that is cut is dropped.
  const struct {
    const char* what;
    Bytes file;
    int frames;
    int result;
  } cases[] = {
      {"second raw body cut", animationFile({raw, rawCut}, 3), 1, 0},
      {"second packed body cut", animationFile({raw, packedCut}, 3), 2, 0},
      {"third raw body cut", animationFile({raw, packed, rawCut}, 3), 2, 0},
      {"third packed body cut (a short packed body loads)", animationFile({raw, packed, packedCut}, 3), 3, 1},
      {"third header cut", animationFile({raw, packed, headerCut}, 3), 2, 0},
      {"a frame of width 0", animationFile({raw, sprite_test::rawBody(0, 4, {}), raw}, 3), 1, 0},
      {"count larger than the bodies", animationFile({raw, raw}, 5), 2, 0},
      {"negative count", animationFile({raw}, -2), 0, 0},
      {"count 0", animationFile({raw}, 0), 0, 1},
      {"count cut short", Bytes(kActorMagic, kActorMagic + 8), 0, 0},
  };
  for (const auto& c : cases) {
    // Measured outside the inner block, so the comparison after it takes in the destructor as well
    // as whatever a failed load had to give back.
    const std::uint32_t heap = pc::farCoreLeft();
    {
      Actor actor;
      dir.write("bad.act", c.file);
      EXPECT_EQ(actor.load(dir.file("bad.act").c_str()), c.result) << c.what;
      EXPECT_EQ(actor.frameCount, c.frames) << c.what;
      int linked = 0;
      // A load that kept no frame may leave current null; linked then stays 0, which must still
      // agree with frameCount.
      if (actor.current != nullptr) {
        EXPECT_EQ(actor.current->prev, nullptr);
        for (const ActorFrame* f = actor.current; f != nullptr; f = f->next) ++linked;
      }
      EXPECT_EQ(linked, c.frames) << c.what;
    }
    EXPECT_EQ(pc::farCoreLeft(), heap) << c.what << ": every frame and block is freed";
  }
  // Damage behind a good magic shows only in the result; no message is written for any of the
  // cases.
  EXPECT_EQ(fixture.err, "");
}

TEST_F(ActorTest, AFileOfTheWrongKindIsReportedAndKeepsTheFrames) {
  Actor actor;
  loadDots(actor, 2);
  const Bytes good = animationFile({dot(1)}, 1);
  Bytes newline = good;
  // Index 7 is the last byte of the magic, so a comparison that stopped one byte early would
  // accept this file.
  newline[7] = '\n';
  // Empty, shorter than the magic, "OWL ACT" and a newline, a sprite file.
  for (const Bytes& file : {Bytes{}, Bytes(good.begin(), good.begin() + 6), newline, sprite_test::spriteFile(dot(1))}) {
    fixture.err.clear();
    dir.write("wrong.act", file);
    // The file was read: the failure is not the system's, and no stale
    // system error (a missing file looked for just before) is given.
    errno = ENOENT;
    EXPECT_EQ(actor.load(dir.file("wrong.act").c_str()), 0);
    EXPECT_EQ(fixture.err, "NOT ACT FILE...\n");
    // The two frames survive, which means the magic has to be checked before the old list is
    // freed.
    EXPECT_EQ(actor.frameCount, 2);
  }
  // A file that cannot be opened: 0 and no message.
  fixture.err.clear();
  EXPECT_EQ(actor.load(dir.file("missing.act").c_str()), 0);
  EXPECT_EQ(fixture.err, "");
  EXPECT_EQ(actor.frameCount, 2);
  // A good file replaces the frames, freeing the old ones.
  const std::uint32_t heap = pc::farCoreLeft();
  loadFile(actor, animationFile({dot(5), dot(6), dot(7)}, 3));
  EXPECT_EQ(actor.frameCount, 3);
  EXPECT_EQ(actor.current->pixels[0], 5);
  // Three frames held where two were: the old two went back to the heap.
  EXPECT_EQ(heap - pc::farCoreLeft(), pc::FarHeap::cost(sizeof(ActorFrame)) + pc::FarHeap::cost(3));
}

TEST_F(ActorTest, WritingFailsPartWayOnAFullDisk) {
  Actor actor;
  std::mt19937 random(3);
  Bytes noise(60000);
  for (auto& p : noise) p = static_cast<std::uint8_t>(random());
  loadFile(actor, animationFile({sprite_test::rawBody(300, 200, noise)}, 1));
  ASSERT_EQ(actor.frameCount, 1);
  // /dev/full is the Linux device that opens normally and then fails each write for lack of space,
  // so this reaches the write errors and not the failure to open tried at the end of the test.
  EXPECT_EQ(actor.save("/dev/full"), 0);
  Actor empty;
  EXPECT_EQ(empty.save(dir.file("empty.act").c_str()), 1);
  // Without frames a save still succeeds and writes ten bytes: the magic and a count of 0.
  EXPECT_EQ(readBytes(dir.file("empty.act")), animationFile({}, 0));
  EXPECT_EQ(empty.save(dir.file("no/such/dir.act").c_str()), 0);
}

// ---- the list

TEST_F(ActorTest, ListOperationsOnAFramelessActorDoNothing) {
  Actor actor;
  actor.rewind();
  actor.toLast();
  actor.setKeyColour(9);
  actor.clear();
  EXPECT_EQ(actor.frameCount, 0);
  EXPECT_EQ(actor.current, nullptr);
  // A non-zero value lets the check below tell an untouched counter from one that was reset as
  // well as from one that was advanced.
  actor.counter = 4;
  actor.draw(10, 10, 100);
  EXPECT_EQ(actor.counter, 4) << "no frames: the timer does not move";
}

TEST_F(ActorTest, AppendLinksAtTheEndAndTheListWalksBothWays) {
  Actor actor;
  for (int i = 0; i < 3; ++i) {
    ActorFrame* f = ActorFrame::create();
    ASSERT_NE(f, nullptr);
    f->posX = static_cast<std::int16_t>(i);
    actor.append(f);
    // Append makes the new frame the current one, wherever current stood before.
    EXPECT_EQ(actor.current, f);
  }
  EXPECT_EQ(actor.frameCount, 3);
  actor.rewind();
  EXPECT_EQ(actor.current->posX, 0);
  // Appending while the first frame is current still goes to the end.
  ActorFrame* fourth = ActorFrame::create();
  fourth->posX = 3;
  actor.append(fourth);
  actor.rewind();
  std::vector<int> order;
  for (const ActorFrame* f = actor.current; f != nullptr; f = f->next) order.push_back(f->posX);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  actor.toLast();
  EXPECT_EQ(actor.current, fourth);
  actor.setCurrent(fourth->prev);
  EXPECT_EQ(actor.current->posX, 2);
  actor.setKeyColour(7);
  EXPECT_EQ(actor.current->posX, 0) << "left on the first frame";
  for (const ActorFrame* f = actor.current; f != nullptr; f = f->next) EXPECT_EQ(f->keyColour, 7);
  EXPECT_EQ(actor.frameCount, 4);
  // linkAfter makes the second frame the end of the list.
  ActorFrame* a = ActorFrame::create();
  ActorFrame* b = ActorFrame::create();
  // A stale link, set on purpose: linkAfter has to overwrite it with null, or a and b would form a
  // ring.
  b->next = a;
  EXPECT_EQ(linkAfter(a, b), b);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(b->next, nullptr);
  // No actor owns these two, so they are destroyed by hand.
  ActorFrame::destroy(a);
  ActorFrame::destroy(b);
}

// ---- playback timing

TEST_F(ActorTest, FreshlyLoadedPlaysTheFirstFrameTenTimesAndLaterOnesEleven) {
  Actor actor;
  loadDots(actor, 3);
  // The calls add up as 10 + 11 + 11 + 1 + 10 = 43. A step resets the timer and draws the new
  // frame in the same call, which gives later frames period + 1 draws. The call that ends a pass
  // draws nothing, so the first frame again gets only 10.
  EXPECT_EQ(play(actor, 43), join({times(1, 10), times(2, 11), times(3, 11), {0}, times(1, 10)}));
  EXPECT_EQ(actor.flags & kFlagPassToggle, 1);
}

TEST_F(ActorTest, TheFireBurnsOnceFromItsSetUpAndAgainFromTheFirstFrame) {
  Actor actor;
  loadDots(actor, 4);
  actor.period = 1;
  // With the counter already at the period, the first draw steps at once: frame 1 is skipped in
  // this pass and frames 2 to 4 show twice each.
  actor.counter = 1;
  actor.mode = kModeKeyed;
  actor.flags |= kFlagPassToggle;   // switched on
  std::vector<int> shown;
  while (actor.flags & kFlagPassToggle) shown.push_back(play(actor, 1)[0]);
  EXPECT_EQ(shown, (std::vector<int>{2, 2, 3, 3, 4, 4, 0}));
  // The end of a pass flips the bit and does not clear it, so it has to be set before each burn
  // for the flip to switch it off. The counter now starts from 0, which lets frame 1 show once.
  actor.flags |= kFlagPassToggle;
  shown.clear();
  while (actor.flags & kFlagPassToggle) shown.push_back(play(actor, 1)[0]);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 2, 3, 3, 4, 4, 0}));
}

TEST_F(ActorTest, TimingEdgeCases) {
  {
    SCOPED_TRACE("one frame: drawn P times, then a call that draws nothing and flips bit 0");
    Actor actor;
    loadDots(actor, 1);
    actor.period = 2;
    std::vector<int> flips;
    std::vector<int> shown;
    for (int i = 0; i < 9; ++i) {
      shown.push_back(play(actor, 1)[0]);
      flips.push_back(actor.flags & kFlagPassToggle);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 0, 1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(flips, (std::vector<int>{0, 0, 1, 1, 1, 0, 0, 0, 1}));
  }
  {
    SCOPED_TRACE("backward from a fresh load: the first step ends a pass on the last frame");
    Actor actor;
    loadDots(actor, 3);
    // Clearing the flags also clears the 2 a fresh actor has, and playback then runs backward.
    actor.flags = 0;
    actor.setPeriod(1);
    EXPECT_EQ(play(actor, 8), (std::vector<int>{0, 3, 2, 2, 1, 1, 0, 3}));
    EXPECT_EQ(actor.flags, 0) << "two passes ended: bit 0 flipped twice";
  }
  {
    SCOPED_TRACE("mode 128: nothing drawn, frames advance, bit 0 never flips");
    Actor actor;
    loadDots(actor, 3);
    actor.mode = 128;
    actor.period = 0;
    std::vector<int> frames;
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(play(actor, 1)[0], 0);
      // Nothing reaches the page in this mode, so the frame is read from the list. The wrap from 3
      // to 1 takes no extra call.
      frames.push_back(index(actor));
    }
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 1, 2, 3, 1, 2}));
    EXPECT_EQ(actor.flags, 2);
  }
  {
    SCOPED_TRACE("setPeriod on a running animation steps at once, then P + 1 draws a frame");
    Actor actor;
    loadDots(actor, 4);
    EXPECT_EQ(play(actor, 3), times(1, 3));
    // Three draws have gone into frame 1, but the next call already shows frame 2; the old frame
    // does not use up the new period.
    actor.setPeriod(5);
    EXPECT_EQ(play(actor, 13), join({times(2, 6), times(3, 6), {4}}));
  }
  {
    SCOPED_TRACE("period 0 steps on every call; the call after a pass's end steps on at once");
    Actor actor;
    loadDots(actor, 3);
    actor.period = 0;
    EXPECT_EQ(play(actor, 7), (std::vector<int>{2, 3, 0, 2, 3, 0, 2}));
  }
}

// ---- the draw modes

TEST_F(ActorTest, EachModeDrawsWithItsBlit) {
  // Every fifth pixel is 0 and the rest run from 151 to 173, so modes that skip the key colour
  // give a different page from those that copy it.
  Bytes pixels;
  for (int i = 0; i < 24; ++i) pixels.push_back(i % 5 == 0 ? 0 : static_cast<std::uint8_t>(150 + i));
  const Bytes body = sprite_test::rawBody(6, 4, pixels);
  Sprite reference;
  sprite_test::loadPixels(reference, dir, 6, 4, pixels);
  const std::int16_t x = 100, y = 80, s = 250;
  // The position in this table is the mode number: 0 is the opaque copy, 12 the scaled draw
  // standing on its foot.
  const std::function<void(Sprite&)> blits[13] = {
      [&](Sprite& r) { r.blitOpaque(x, y); },           [&](Sprite& r) { r.blitKeyed(x, y); },
      [&](Sprite& r) { r.blitKeyedCentred(x, y); },     [&](Sprite& r) { r.tintBox(x, y, 6, 4); },
      [&](Sprite& r) { r.tintBoxScaled(x, y, s); },     [&](Sprite& r) { r.blitBrighten(x, y); },
      [&](Sprite& r) { r.blitBrightenFoot(x, y, s); },  [&](Sprite& r) { r.blitGlow(x, y, 6, 4); },
      [&](Sprite& r) { r.blitGlowFoot(x, y, s); },      [&](Sprite& r) { r.blitRamp(x, y); },
      [&](Sprite& r) { r.blitScaledTopLeft(x, y, s); }, [&](Sprite& r) { r.blitScaledCentred(x, y, s); },
      [&](Sprite& r) { r.blitScaledFoot(x, y, s); },
  };
  auto background = [] {
    // 320 is no multiple of 251, so each row starts 69 colours further on than the one above, and
    // a draw shifted by a row or a column shows up.
    for (int i = 0; i < kPageBytes; ++i) workPage[i] = static_cast<std::uint8_t>(i % 251);
  };
  background();
  const Bytes plain = sprite_test::page();
  for (int mode = 0; mode < 13; ++mode) {
    background();
    blits[mode](reference);
    const Bytes expected = sprite_test::page();
    // Guards the comparison below, which would also hold if the blit and the actor both drew
    // nothing.
    ASSERT_NE(expected, plain) << "mode " << mode << " must draw something";
    Actor actor;
    // A new actor for each mode starts with counter 0 on its only frame, so this single draw
    // cannot be the empty call that ends a pass.
    loadFile(actor, animationFile({body}, 1));
    actor.mode = static_cast<std::uint8_t>(mode);
    background();
    actor.draw(x, y, s);
    EXPECT_EQ(sprite_test::page(), expected) << "mode " << mode;
  }
  for (int mode : {13, 127, 255}) {
    Actor actor;
    loadFile(actor, animationFile({body}, 1));
    actor.mode = static_cast<std::uint8_t>(mode);
    background();
    actor.draw(x, y, s);
    EXPECT_EQ(sprite_test::page(), plain) << "mode " << mode;
  }
  // Without pixels, only the tint modes change the page.
  for (int mode = 0; mode < 13; ++mode) {
    Actor actor;
    ActorFrame* frame = ActorFrame::create();
    // The frame has a size but no pixel data. Modes 3 and 4 recolour what is already on the page
    // and need nothing more than that size.
    frame->width = 6;
    frame->height = 4;
    actor.append(frame);
    actor.mode = static_cast<std::uint8_t>(mode);
    background();
    actor.draw(x, y, s);
    EXPECT_EQ(sprite_test::page() != plain, mode == 3 || mode == 4) << "mode " << mode;
  }
}

}   // namespace
