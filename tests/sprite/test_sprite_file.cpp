// The sprite file and its run-length code: the packing rules, round trips
// through packing and through files, and the damaged files the reader meets.
#include <gtest/gtest.h>

#include <random>

#include "platform/far_heap.h"
#include "sprite_test_util.h"

using sprite_test::Bytes;
using testing_support::MachineFixture;
using testing_support::readBytes;
using testing_support::TempDir;

namespace {

// Each test starts with a fresh machine and an empty temporary folder, so heap figures and files
// from one test can't reach the next. The two helpers go through real files because packRuns and
// unpackRuns take a pc::FileStream.
class SpriteFile : public ::testing::Test {
 protected:
  MachineFixture fixture;
  TempDir dir;

  Bytes pack(const Bytes& pixels, int w, int h) {
    {
      // The inner block ends the stream's life before the file is read back; with the stream still
      // open, buffered bytes could be missing from the result.
      pc::FileStream out(dir.file("packed").c_str(), "wb");
      EXPECT_EQ(packRuns(out, pixels.data(), static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)), 1);
    }
    return readBytes(dir.file("packed"));
  }

  // Decodes a stream, also reporting what the stream still held afterwards.
  Bytes unpack(const Bytes& stream, int w, int h, Bytes* rest = nullptr) {
    dir.write("stream", stream);
    pc::FileStream in(dir.file("stream").c_str(), "rb");
    // The output starts as 0xEE throughout, so a pixel the decoder leaves unwritten shows up as
    // 0xEE instead of passing for the 0 that a short stream must give.
    Bytes out(static_cast<std::size_t>(w * h) + 4, 0xEE);   // 4 guard bytes
    EXPECT_EQ(unpackRuns(in, out.data(), static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)), 1);
    for (std::size_t i = static_cast<std::size_t>(w * h); i < out.size(); ++i)
      EXPECT_EQ(out[i], 0xEE) << "decoded past the last pixel";
    // The guard bytes are cut off so that callers can compare the result with exactly w x h
    // pixels.
    out.resize(static_cast<std::size_t>(w * h));
    // getByte gives a negative value at the end of the stream. What is collected here tells a
    // caller how far the decoder read, which the pixels alone can't show.
    if (rest != nullptr)
      for (int c = in.getByte(); c >= 0; c = in.getByte()) rest->push_back(static_cast<std::uint8_t>(c));
    return out;
  }
};

Bytes repeat(std::uint8_t v, int n) { return Bytes(static_cast<std::size_t>(n), v); }
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Neighbouring values differ, so no run can form. The values wrap after 255, which leaves the 128
// and 129 used below distinct.
Bytes counting(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

// A code byte c below 0x80 is followed by c + 1 literal pixels; from 0x80 up it repeats the next
// byte 257 - c times. So 0xFE means 3 copies and 0x80 means 129, the longest run. 200 equal pixels
// become 129 + 71, and 257 - 71 = 186 = 0xBA. Only three or more equal pixels make a run, hence
// 131 = 129 + a literal of two.
TEST_F(SpriteFile, PackingFollowsTheRunRules) {
  const struct {
    const char* what;
    Bytes pixels;
    Bytes packed;
  } cases[] = {
      {"mixed", {1, 1, 2, 2, 2, 3}, {0x01, 1, 1, 0xFE, 2, 0x00, 3}},
      {"200 equal", repeat(5, 200), {0x80, 5, 0xBA, 5}},
      {"one pixel", {9}, {0x00, 9}},
      {"two equal are a literal", {4, 4}, {0x01, 4, 4}},
      {"three equal are a run", {4, 4, 4}, {0xFE, 4}},
      {"129 equal", repeat(7, 129), {0x80, 7}},
      {"130 equal", repeat(7, 130), {0x80, 7, 0x00, 7}},
      {"131 equal", repeat(7, 131), {0x80, 7, 0x01, 7, 7}},
      {"128 distinct", counting(128), concat({{0x7F}, counting(128)})},
      {"129 distinct", counting(129), concat({{0x7F}, counting(128), {0x00, 128}})},
      {"literal stops before a run", {1, 2, 3, 3, 3}, {0x01, 1, 2, 0xFE, 3}},
  };
  // Both directions are checked against the written-out bytes. A round trip alone would also pass
  // if packer and unpacker shared the same wrong rule.
  for (const auto& c : cases) {
    EXPECT_EQ(pack(c.pixels, static_cast<int>(c.pixels.size()), 1), c.packed) << c.what;
    EXPECT_EQ(unpack(c.packed, static_cast<int>(c.pixels.size()), 1), c.pixels) << c.what;
  }
  // Codes run across rows: a 3 x 2 image of one colour is one run.
  EXPECT_EQ(pack(repeat(6, 6), 3, 2), (Bytes{0xFB, 6}));
}

TEST_F(SpriteFile, PackThenUnpackReproducesImagesOfManySizes) {
  // The fixed seed makes the same images on each run, so a failing size and style can be repeated.
  std::mt19937 random(1234);
  // The sizes include single pixels, a width of 129 equal to the longest run, one column 300 high,
  // and a whole 320 x 200 page.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {1, 300}, {7, 13}, {64, 64}, {255, 3}, {129, 2}, {320, 200}};
  for (const auto& [w, h] : sizes) {
    for (int style = 0; style < 3; ++style) {
      // style 0: noise; 1: runs of random lengths; 2: a few colours, short runs mixed with noise
      Bytes pixels;
      while (pixels.size() < static_cast<std::size_t>(w * h)) {
        const std::uint8_t v = static_cast<std::uint8_t>(random() % (style == 2 ? 3 : 256));
        // Style 1 draws lengths from 1 to 300, so many runs pass the limit of 129 and have to be
        // split.
        const int length = style == 1 ? 1 + static_cast<int>(random() % 300) : 1;
        for (int i = 0; i < length; ++i) pixels.push_back(v);
      }
      // The last run may overshoot the image, so the surplus is trimmed before packing.
      pixels.resize(static_cast<std::size_t>(w * h));
      Bytes rest;
      const Bytes packed = pack(pixels, w, h);
      EXPECT_EQ(unpack(packed, w, h, &rest), pixels) << w << " x " << h << " style " << style;
      // Equal pixels don't prove this: surplus codes after the last pixel would be left unread,
      // and in a sprite file they would be taken for whatever follows.
      EXPECT_TRUE(rest.empty()) << "the stream describes more than w x h pixels";
    }
  }
}

TEST_F(SpriteFile, UnpackDropsWhatPassesTheLastPixelAndDefinesWhatAShortStreamLeaves) {
  Bytes rest;
  // A run of 129 into 5 pixels; the marker after it stays in the stream.
  EXPECT_EQ(unpack({0x80, 3, 0x42}, 5, 1, &rest), repeat(3, 5));
  // The run's two bytes are consumed whole although only 5 of its 129 copies fit.
  EXPECT_EQ(rest, (Bytes{0x42}));
  // A literal of 4 into 2 pixels: its last two bytes are read and dropped.
  rest.clear();
  EXPECT_EQ(unpack({0x03, 1, 2, 3, 4, 0x42}, 2, 1, &rest), (Bytes{1, 2}));
  EXPECT_EQ(rest, (Bytes{0x42}));
  // Ending early, inside a literal or before a run's value: the rest is 0.
  EXPECT_EQ(unpack({0x01, 9, 9, 0x05, 8}, 3, 2), (Bytes{9, 9, 8, 0, 0, 0}));
  // 0xFE promises three copies but its value is missing, so nothing is repeated and all four
  // pixels become 0.
  EXPECT_EQ(unpack({0xFE}, 4, 1), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(unpack({}, 2, 2), (Bytes{0, 0, 0, 0}));
}

TEST_F(SpriteFile, SaveThenLoadRoundTripsByteForByte) {
  std::mt19937 random(99);
  // Only packing 1 selects the run-length code. The other values are stored raw, yet must still
  // come back from the file unchanged.
  for (int packing : {1, 0, 2, -1}) {
    Bytes pixels(37 * 11);
    // The image has 407 pixels: 200 equal ones that pack as 129 + 71, then noise that goes mostly
    // into literals.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i < 200 ? 17 : random());
    dir.write("in.spr", sprite_test::spriteFile(sprite_test::rawBody(37, 11, pixels, 0, -5, 300)));
    Sprite a;
    ASSERT_EQ(a.load(dir.file("in.spr").c_str()), 1);
    a.packing = static_cast<std::int16_t>(packing);
    ASSERT_EQ(a.save(dir.file("a.spr").c_str()), 1);
    Sprite b;
    ASSERT_EQ(b.load(dir.file("a.spr").c_str()), 1) << packing;
    EXPECT_EQ(b.packing, packing);
    EXPECT_EQ(b.posX, -5);
    EXPECT_EQ(b.posY, 300);
    ASSERT_EQ(b.width, 37);
    ASSERT_EQ(b.height, 11);
    EXPECT_EQ(Bytes(b.pixels, b.pixels + pixels.size()), pixels);
    // Pixels and both step tables share one block: 407 pixels, then 37 column steps, then the row
    // steps. Code that frees or resizes one part has to treat them together.
    EXPECT_EQ(b.columnSteps, b.pixels + 37 * 11);
    EXPECT_EQ(b.rowSteps, b.columnSteps + 37);
    // Saving the loaded copy again must give the same file, which shows that load drops nothing
    // that save writes.
    ASSERT_EQ(b.save(dir.file("b.spr").c_str()), 1);
    const Bytes saved = readBytes(dir.file("a.spr"));
    // A raw file is an 18-byte header plus the pixels, here 425 bytes.
    EXPECT_EQ(readBytes(dir.file("b.spr")), saved);
    // Raw for every packing but 1.
    EXPECT_EQ(saved.size() == 18 + pixels.size(), packing != 1) << packing;
  }
}

// The block holds 64000 pixels, 320 column steps and 200 row steps, 64520 bytes together, which
// still fits under the 65,535 limit.
TEST_F(SpriteFile, AFullPageImageTakesOneBlockOf64520Bytes) {
  Bytes pixels(64000);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i / 320);
  Sprite page;
  sprite_test::loadPixels(page, dir, 1, 1, {1});   // something to free first
  // The 1 x 1 sprite occupies 1 pixel + 1 column step + 1 row step. Adding its cost to the free
  // memory gives the level once load has released it, so the difference below measures the new
  // block alone.
  const std::uint32_t before = pc::farCoreLeft() + pc::FarHeap::cost(1 + 1 + 1);
  page.packing = 1;
  dir.write("page.spr", sprite_test::spriteFile(sprite_test::rawBody(320, 200, pixels, 0)));
  ASSERT_EQ(page.load(dir.file("page.spr").c_str()), 1);
  EXPECT_EQ(before - pc::farCoreLeft(), pc::FarHeap::cost(64520));
  // The row steps end exactly where the block ends.
  EXPECT_EQ(page.rowSteps + 200, page.pixels + 64520);
  EXPECT_EQ(page.pixels[319 + 199 * 320], 199);
}

// A failure while the magic is read leaves the sprite untouched. Later failures come after the old
// image was given up, so the sprite ends without pixels. The 256 x 255 case has only 65280 pixels,
// but its 511 step bytes take the block to 65791.
TEST_F(SpriteFile, BadFilesAreRefused) {
  const Bytes good = sprite_test::spriteFile(sprite_test::rawBody(2, 2, {1, 2, 3, 4}));
  Bytes newline = good;
  newline[7] = '\n';
  Bytes lower = good;
  lower[0] = 'o';
  const struct {
    const char* what;
    Bytes file;
    bool keepsOldImage;   // failed before the body: the old image stays
  } cases[] = {
      {"wrong magic", lower, true},
      {"OWL SPR and a newline", newline, true},
      {"shorter than the magic", Bytes(good.begin(), good.begin() + 5), true},
      {"empty", {}, true},
      {"header cut short", Bytes(good.begin(), good.begin() + 15), false},
      {"short raw data", Bytes(good.begin(), good.end() - 1), false},
      {"width 0", sprite_test::spriteFile(sprite_test::rawBody(0, 5, {})), false},
      {"negative height", sprite_test::spriteFile(sprite_test::rawBody(3, -2, {1, 2, 3})), false},
      {"block over 65,535 bytes", sprite_test::spriteFile(sprite_test::rawBody(256, 255, Bytes(65280, 1))), false},
      {"packed, block over 65,535", sprite_test::spriteFile(sprite_test::rawBody(-1, -1, {0x80, 1}, 1)), false},
  };
  for (const auto& c : cases) {
    Sprite sprite;
    sprite_test::loadPixels(sprite, dir, 3, 1, {7, 8, 9});
    // This is measured while the old 3 x 1 image is still held, so a higher figure after the load
    // means its block went back to the heap.
    const std::uint32_t heapBefore = pc::farCoreLeft();
    dir.write("bad.spr", c.file);
    EXPECT_EQ(sprite.load(dir.file("bad.spr").c_str()), 0) << c.what;
    if (c.keepsOldImage) {
      ASSERT_NE(sprite.pixels, nullptr) << c.what;
      EXPECT_EQ(sprite.width, 3);
      EXPECT_EQ(Bytes(sprite.pixels, sprite.pixels + 3), (Bytes{7, 8, 9}));
    } else {
      EXPECT_EQ(sprite.pixels, nullptr) << c.what;
      EXPECT_GT(pc::farCoreLeft(), heapBefore) << c.what << ": the old block is freed, nothing new kept";
    }
  }
  // Refused sizes leave the sprite 0 x 0, so not even a tint box is drawn at them.
  Sprite sprite;
  // 300 x 300 is 90000 pixels, too many for one block whatever the packed body holds.
  dir.write("huge.spr", sprite_test::spriteFile(sprite_test::rawBody(300, 300, {}, 1)));
  EXPECT_EQ(sprite.load(dir.file("huge.spr").c_str()), 0);
  EXPECT_EQ(sprite.width, 0);
  EXPECT_EQ(sprite.height, 0);
  // A missing file keeps the old image too.
  sprite_test::loadPixels(sprite, dir, 1, 1, {5});
  EXPECT_EQ(sprite.load(dir.file("missing.spr").c_str()), 0);
  ASSERT_NE(sprite.pixels, nullptr);
  EXPECT_EQ(sprite.pixels[0], 5);
}

TEST_F(SpriteFile, PackedBodiesThatEndEarlyOrRunLongStillLoad) {
  Sprite sprite;
  dir.write("short.spr", sprite_test::spriteFile(sprite_test::rawBody(4, 2, {0x02, 1, 2, 3}, 1)));
  // 0x02 announces three literals and the file ends after them; the remaining five pixels are 0
  // and the load still succeeds.
  ASSERT_EQ(sprite.load(dir.file("short.spr").c_str()), 1);
  EXPECT_EQ(Bytes(sprite.pixels, sprite.pixels + 8), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
  // A last run past the end fills exactly w x h; the step tables after the
  // pixels are not written.
  dir.write("long.spr", sprite_test::spriteFile(sprite_test::rawBody(3, 3, {0x80, 4}, 1)));
  ASSERT_EQ(sprite.load(dir.file("long.spr").c_str()), 1);
  std::memset(sprite.columnSteps, 0xAB, 6);
  ASSERT_EQ(sprite.load(dir.file("long.spr").c_str()), 1);
  EXPECT_EQ(Bytes(sprite.pixels, sprite.pixels + 9), repeat(4, 9));
}

// Two failures that don't depend on the image data come first: a sprite with no pixels, and a path
// whose folder doesn't exist.
TEST_F(SpriteFile, WritingFailsForAnEmptySpriteAndForAFullDisk) {
  Sprite empty;
  EXPECT_EQ(empty.save(dir.file("empty.spr").c_str()), 0);
  EXPECT_EQ(empty.save(dir.file("no/such/folder.spr").c_str()), 0);
  std::mt19937 random(5);
  Bytes noise(64000);
  for (auto& p : noise) p = static_cast<std::uint8_t>(random());
  Sprite big;
  sprite_test::loadPixels(big, dir, 320, 200, noise);
  for (int packing : {0, 1}) {
    big.packing = static_cast<std::int16_t>(packing);
    // On Linux /dev/full opens normally and then fails writes with "no space left", so save has to
    // notice write errors and not only a failed open.
    EXPECT_EQ(big.save("/dev/full"), 0) << "packing " << packing;
  }
}

TEST_F(SpriteFile, GrabCopiesAPageRectangle) {
  // Steps of 7 make neighbouring bytes differ, and each row starts 192 further on (320 * 7 modulo
  // 256), so a grab shifted by a column or a row would be noticed.
  for (int i = 0; i < kPageBytes; ++i) workPage[i] = static_cast<std::uint8_t>(i * 7);
  Sprite sprite;
  // 300 + 20 = 320 and 190 + 10 = 200: a rectangle that just touches the right and bottom edges is
  // accepted. The refused ones below go one column or row further, start at -1, or have no width.
  ASSERT_EQ(sprite.grab(300, 190, 20, 10), 1);
  EXPECT_EQ(sprite.posX, 300);
  EXPECT_EQ(sprite.posY, 190);
  EXPECT_EQ(sprite.packing, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(sprite.pixels[y * 20 + x], workPage[(190 + y) * 320 + 300 + x]);
  // A rectangle reaching outside the page, or empty, is refused and the
  // image stays.
  for (const auto& r : {std::array<int, 4>{301, 0, 20, 1}, {0, 191, 1, 10}, {-1, 0, 2, 2}, {0, 0, 0, 3}}) {
    EXPECT_EQ(sprite.grab(static_cast<std::int16_t>(r[0]), static_cast<std::int16_t>(r[1]),
                          static_cast<std::int16_t>(r[2]), static_cast<std::int16_t>(r[3])),
              0);
    EXPECT_EQ(sprite.width, 20);
    ASSERT_NE(sprite.pixels, nullptr);
  }
  // Grabbed, saved packed, loaded back.
  ASSERT_EQ(sprite.save(dir.file("g.spr").c_str()), 1);
  Sprite back(dir.file("g.spr").c_str());
  ASSERT_EQ(back.width, 20);
  // 200 is the whole 20 x 10 image.
  EXPECT_EQ(Bytes(back.pixels, back.pixels + 200), Bytes(sprite.pixels, sprite.pixels + 200));
}

}   // namespace
