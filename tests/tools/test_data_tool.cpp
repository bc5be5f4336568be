// walk13-data as a user runs it: the data files it generates, run after run,
// the converters there and back, and what it does with files it cannot read.

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/png_io.h"
#include "support/test_support.h"
#include "tools/generated_data.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readBytes;
using testing_support::runProgram;
using testing_support::TempDir;

const char* const kSceneFiles[] = {"d.pal", "d.dmp", "back2.spr", "dgirl.spr", "fire0001.act"};

std::string tool() { return testing_support::binaryPath("walk13-data"); }
std::string assets() { return testing_support::sourcePath("assets"); }

testing_support::RunResult runTool(const std::vector<std::string>& args) { return runProgram(tool(), args); }

// Every file of a folder with its bytes, by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> folderContents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files.emplace_back(entry.path().filename().string(), readBytes(entry.path().string()));
  std::sort(files.begin(), files.end());
  return files;
}

// The generated data of one run of the tool, shared by the tests below.
class GeneratedDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(generatedData().run.status, 0) << generatedData().run.err; }
  static std::string file(const std::string& name) { return generatedData().file(name); }
};

TEST_F(GeneratedDataTest, TwoRunsWriteTheSameBytesAndTheBuildsDataIsTheSame) {
  TempDir again;
  const auto r = runTool({"--assets", assets(), again.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto first = folderContents(generatedData().dir->path());
  EXPECT_EQ(first, folderContents(again.path()));
  for (const char* name : kSceneFiles) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(readBytes(file(name)).empty());
    // The build ran the same tool on the same sources into its data folder.
    EXPECT_EQ(readBytes(file(name)), readBytes(testing_support::binaryPath(std::string("data/") + name)));
  }
  // No temporary file is left beside the data.
  for (const auto& [name, bytes] : first) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(GeneratedDataTest, TheFilesHaveTheirFormatsSizes) {
  EXPECT_EQ(readBytes(file("d.pal")).size(), 768u);
  EXPECT_EQ(readBytes(file("d.dmp")).size(), 1600u);
  const std::vector<std::uint8_t> panorama = readBytes(file("back2.spr"));
  ASSERT_GE(panorama.size(), 18u);
  EXPECT_EQ(std::string(panorama.begin(), panorama.begin() + 8), "OWL SPR ");
  EXPECT_EQ(panorama[8] | panorama[9] << 8, 1);       // packed
  EXPECT_EQ(panorama[14] | panorama[15] << 8, 320);   // width
  EXPECT_EQ(panorama[16] | panorama[17] << 8, 203);   // height
  const std::vector<std::uint8_t> fire = readBytes(file("fire0001.act"));
  ASSERT_GE(fire.size(), 10u);
  EXPECT_EQ(std::string(fire.begin(), fire.begin() + 8), "OWL ACT ");
}

// Converts there and back and expects the very bytes it started from.
struct RoundTrip {
  const char* file;
  const char* there;
  const char* back;
  const char* middle;   // the intermediate file or folder
};

TEST_F(GeneratedDataTest, EveryFileRoundTripsThroughItsConverters) {
  const RoundTrip trips[] = {
      {"back2.spr", "spr2png", "png2spr", "back2.png"},
      {"dgirl.spr", "spr2png", "png2spr", "dgirl.png"},
      {"fire0001.act", "act2png", "png2act", "fire-frames"},
      {"d.pal", "pal2gpl", "gpl2pal", "d.gpl"},
      {"d.dmp", "dmp2txt", "txt2dmp", "d.txt"},
  };
  for (const RoundTrip& t : trips) {
    SCOPED_TRACE(t.file);
    TempDir work;
    const std::string middle = work.file(t.middle), back = work.file(std::string("back-") + t.file);
    std::vector<std::string> there = {t.there, file(t.file), middle};
    std::vector<std::string> again = {t.back, middle, back};
    if (std::string(t.there) != "pal2gpl" && std::string(t.there) != "dmp2txt") {
      there.insert(there.end(), {"--palette", file("d.pal")});
      again.insert(again.end(), {"--palette", file("d.pal")});
    }
    auto r = runTool(there);
    ASSERT_EQ(r.status, 0) << r.err;
    r = runTool(again);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(back), readBytes(file(t.file)));
  }
}

TEST_F(GeneratedDataTest, ThePicturesOfTheConvertersShowTheGameColours) {
  TempDir work;
  ASSERT_EQ(runTool({"spr2png", file("dgirl.spr"), work.file("girl.png"), "--palette", file("d.pal")}).status, 0);
  host::LoadedPng png;
  ASSERT_EQ(host::readPng(work.file("girl.png"), png), "");
  ASSERT_TRUE(png.indexed);
  EXPECT_EQ(png.height, 35);
  const std::vector<std::uint8_t> pal = readBytes(file("d.pal"));
  ASSERT_EQ(png.palette.size(), 256u);
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(png.palette[n][c], host::dacTo8(pal[3 * n + c])) << n;
  // Colour 0, the key colour, is transparent in the picture and no other is.
  ASSERT_EQ(png.alpha.size(), 256u);
  EXPECT_EQ(png.alpha[0], 0);
  for (int n = 1; n < 256; ++n) ASSERT_EQ(png.alpha[n], 255) << n;

  // act2png numbers its frames from 1, four digits, and marks colour 0 too.
  ASSERT_EQ(runTool({"act2png", file("fire0001.act"), work.file("frames"), "--palette", file("d.pal")}).status, 0);
  host::LoadedPng frame;
  ASSERT_EQ(host::readPng(work.file("frames/frame-0001.png"), frame), "");
  ASSERT_FALSE(frame.alpha.empty());
  EXPECT_EQ(frame.alpha[0], 0);

  // The GIMP palette: a header and 256 lines of 8-bit colours.
  ASSERT_EQ(runTool({"pal2gpl", file("d.pal"), work.file("d.gpl")}).status, 0);
  std::ifstream gpl(work.file("d.gpl"));
  std::string first;
  std::getline(gpl, first);
  EXPECT_EQ(first, "GIMP Palette");
}

TEST_F(GeneratedDataTest, TheMapSourceAndTheMapFileAgree) {
  TempDir work;
  ASSERT_EQ(runTool({"txt2dmp", testing_support::sourcePath("assets/map/world.txt"), work.file("d.dmp")}).status, 0);
  EXPECT_EQ(readBytes(work.file("d.dmp")), readBytes(file("d.dmp")));
}

// ---- pictures of one's own -------------------------------------------------------

// An 8-bit RGBA picture, written with libpng.
void writeRgbaPng(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgba.data() + y * w * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST_F(GeneratedDataTest, AnRgbaPictureTakesTheNearestColoursAndItsClearPixelsBecomeTheKey) {
  TempDir work;
  const std::vector<std::uint8_t> pal = readBytes(file("d.pal"));
  ASSERT_EQ(pal.size(), 768u);
  auto colour = [&](int n, int c) { return host::dacTo8(pal[3 * n + c]); };
  // Pixels: clear; exactly entry 216; entry 105 nudged by a little; opaque
  // black, which must not become the key colour 0.
  std::vector<std::uint8_t> rgba = {
      12,
      200,
      30,
      0,   //
      colour(216, 0),
      colour(216, 1),
      colour(216, 2),
      255,   //
      static_cast<std::uint8_t>(colour(105, 0) + 1),
      colour(105, 1),
      static_cast<std::uint8_t>(colour(105, 2) - 1),
      255,
      0,
      0,
      0,
      255,
  };
  writeRgbaPng(work.file("mine.png"), 4, 1, rgba);
  const auto r = runTool({"png2spr", work.file("mine.png"), work.file("mine.spr"), "--palette", file("d.pal")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::uint8_t> spr = readBytes(work.file("mine.spr"));
  // Magic, packing 1, position 0, 4 x 1, then one literal code of 4 pixels.
  ASSERT_EQ(spr.size(), 18u + 5u);
  EXPECT_EQ(spr[14], 4);
  EXPECT_EQ(spr[16], 1);
  EXPECT_EQ(spr[18], 3);   // literal of four
  EXPECT_EQ(spr[19], 0);   // clear: the key colour
  EXPECT_EQ(spr[20], 216);
  EXPECT_EQ(spr[21], 105);
  EXPECT_NE(spr[22], 0);   // black, but opaque
  EXPECT_EQ(colour(spr[22], 0) + colour(spr[22], 1) + colour(spr[22], 2), 0);
}

TEST_F(GeneratedDataTest, AnIndexedPictureMarkedTransparentGivesTheKeyColour) {
  // An editor may mark any entry transparent; its pixels become colour 0,
  // the others keep their numbers (the picture's palette is the game's).
  TempDir work;
  const std::vector<std::uint8_t> pal = readBytes(file("d.pal"));
  host::IndexedImage picture;
  picture.width = 3;
  picture.height = 1;
  picture.pixels = {7, 9, 0};
  for (int n = 0; n < 256; ++n)
    picture.palette.push_back({host::dacTo8(pal[3 * n]), host::dacTo8(pal[3 * n + 1]), host::dacTo8(pal[3 * n + 2])});
  host::PngWriteOptions options;
  options.transparentIndex = 7;
  ASSERT_EQ(host::writeIndexedPng(work.file("mine.png"), picture, options), "");
  const auto r = runTool({"png2spr", work.file("mine.png"), work.file("mine.spr"), "--palette", file("d.pal")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::uint8_t> spr = readBytes(work.file("mine.spr"));
  ASSERT_GE(spr.size(), 18u + 4u);
  EXPECT_EQ(spr[18], 2);   // literal of three
  EXPECT_EQ(spr[19], 0);   // entry 7, transparent: the key colour
  EXPECT_EQ(spr[20], 9);
  EXPECT_EQ(spr[21], 0);
}

TEST_F(GeneratedDataTest, AFolderOfNumberedPicturesBecomesAnAnimationInNumberOrder) {
  TempDir work;
  // Frames 2 and 10 of the fire, named so that their names sort the other way.
  ASSERT_EQ(runTool({"act2png", file("fire0001.act"), work.file("all"), "--palette", file("d.pal")}).status, 0);
  fs::create_directories(work.file("two"));
  fs::copy_file(work.file("all/frame-0002.png"), work.file("two/b-2.png"));
  fs::copy_file(work.file("all/frame-0010.png"), work.file("two/a-10.png"));
  ASSERT_EQ(runTool({"png2act", work.file("two"), work.file("two.act"), "--palette", file("d.pal")}).status, 0);
  ASSERT_EQ(runTool({"act2png", work.file("two.act"), work.file("back"), "--palette", file("d.pal")}).status, 0);
  EXPECT_EQ(readBytes(work.file("back/frame-0001.png")), readBytes(work.file("all/frame-0002.png")));
  EXPECT_EQ(readBytes(work.file("back/frame-0002.png")), readBytes(work.file("all/frame-0010.png")));
  EXPECT_FALSE(fs::exists(work.file("back/frame-0003.png")));
}

// ---- files the tool cannot use ----------------------------------------------------------

struct BadInput {
  const char* name;
  std::vector<std::string> args;   // "@X" is file X in the work folder
  const char* output;              // must not appear
  const char* message;             // part of the error
};

TEST_F(GeneratedDataTest, FilesThatCannotBeReadGiveAClearErrorAndNoOutput) {
  TempDir work;
  work.write("text.txt", std::string("hello\n"));
  work.write("short.pal", std::string(700, '\1'));
  work.write("bad.gpl", std::string("GIMP Palette\n1 2\n"));
  work.write("notgpl.gpl", std::string("JASC-PAL\n"));
  work.write("short.dmp", std::string(1599, '\0'));
  work.write("fake.spr", std::string("OWL SPR\n") + std::string(20, '\0'));
  work.write("fake.act", std::string("OWL SPR ") + std::string(20, '\0'));
  std::string rows;
  for (int i = 0; i < 39; ++i) rows += std::string(40, '.') + "\n";
  work.write("short-map.txt", "legend . 0\nmap\n" + rows);
  work.write("odd-map.txt", "legend . 0\nmap\n" + rows + std::string(39, '.') + "x\n");
  const BadInput cases[] = {
      {"missing sprite", {"spr2png", "@none.spr", "@out.png"}, "out.png", "none.spr"},
      {"not a sprite", {"spr2png", "@fake.spr", "@out.png"}, "out.png", "sprite"},
      {"not a picture", {"png2spr", "@text.txt", "@out.spr", "--palette", file("d.pal")}, "out.spr", "PNG"},
      {"not an animation", {"act2png", "@fake.act", "@frames"}, "frames", "animation"},
      {"no pictures", {"png2act", "@nothing-here", "@out.act"}, "out.act", "nothing-here"},
      {"short palette", {"pal2gpl", "@short.pal", "@out.gpl"}, "out.gpl", "768"},
      {"missing palette", {"png2spr", "@none.png", "@out.spr", "--palette", "@none.pal"}, "out.spr", "none.pal"},
      {"not a GIMP palette", {"gpl2pal", "@notgpl.gpl", "@out.pal"}, "out.pal", "GIMP"},
      {"bad colour line", {"gpl2pal", "@bad.gpl", "@out.pal"}, "out.pal", "bad.gpl:2"},
      {"short map", {"dmp2txt", "@short.dmp", "@out.txt"}, "out.txt", "1,600"},
      {"39 rows", {"txt2dmp", "@short-map.txt", "@out.dmp"}, "out.dmp", "39 rows"},
      {"unknown cell", {"txt2dmp", "@odd-map.txt", "@out.dmp"}, "out.dmp", "'x' in column 39"},
      {"wrong count", {"spr2png", "@a.spr"}, "a.spr", "usage"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? work.file(a.substr(1)) : a);
    const auto r = runTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("walk13-data: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work.file(c.output)));
  }
  // Only the inputs are left: no temporary files either.
  EXPECT_EQ(folderContents(work.path()).size(), 9u);
}

TEST_F(GeneratedDataTest, AFailedConversionLeavesTheOldOutputAsItWas) {
  TempDir work;
  work.write("d.dmp", std::string(1600, '\3'));
  work.write("bad.txt", std::string("legend . 0\nmap\n...\n"));
  const auto r = runTool({"txt2dmp", work.file("bad.txt"), work.file("d.dmp")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(readBytes(work.file("d.dmp")), std::vector<std::uint8_t>(1600, 3));
  EXPECT_EQ(folderContents(work.path()).size(), 2u);
}

// ---- sources with mistakes -----------------------------------------------------------------

struct BadSource {
  const char* file;      // inside assets/
  const char* text;      // replaces that file
  const char* message;   // part of the error
};

// The tool run on a copy of the assets in `work` with one source replaced,
// writing to work/out.
testing_support::RunResult runWithSource(const TempDir& work, const BadSource& c) {
  const fs::path copy = work.path() / "assets";
  fs::copy(assets(), copy, fs::copy_options::recursive);
  {
    std::ofstream f(copy / c.file, std::ios::binary | std::ios::trunc);
    f << c.text;
  }
  return runTool({"--assets", copy.string(), (work.path() / "out").string()});
}

TEST(DataToolSources, AMistakeInASourceNamesTheLineAndWritesNothing) {
  const BadSource cases[] = {
      {"palette/palette.txt", "haze 102030\nramp 0 all 0:000000 15:zz0000\n", "palette.txt:2"},
      {"palette/palette.txt", "ramp 0 all 0:000000 15:ffffff\n", "entry 16 is given no colour"},
      {"palette/palette.txt", "fade 1 9 0 10\n", "haze"},
      {"map/world.txt", "legend . 0\nmap\n", "0 rows"},
      {"map/world.txt", "legend . 0\nlegend . 1\n", "twice"},
      {"girl/girl.txt", "legend . 0\nart\n...\n..\n", "girl.txt:4"},
      {"girl/girl.txt", "legend . 0\nart\n.x.\n", "'x' is not in the legend"},
      {"panorama/panorama.txt", "skycolours 160-191\nsky 0:0 200:3\n", "panorama.txt:2"},
      {"fire/fire.txt", "size 48 56\nframes 0\n", "fire.txt:2"},
      // 43 letters end on column 257, their shadow on 258: in the hint's box.
      {"help/help.txt", "WALK13: walk through a 3D land in real time\nsecond line\n", "column 258 (the shadow)"},
      {"song/score.txt", "time 4/4\npart bass voice 0 instrument bass\n  k13 c1 |\nend\n",
       "k takes a number from 0 to 12"},
      {"song/score.txt", "time 4/4\npart bass voice 0 instrument bass gm 129\n  c1 |\nend\n",
       "score.txt:2: 129 is outside"},
  };
  for (const BadSource& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    TempDir work;
    fs::create_directories(work.path() / "out");
    const auto r = runWithSource(work, c);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(work.path() / "out"));
  }
}

// Numbers far past their range are refused with the line they are on,
// never wrapped or overflowed; nothing is written, not even the files of
// the groups whose sources are right.
TEST(DataToolSources, NumbersPastTheirRangeNameTheirLine) {
  const BadSource cases[] = {
      {"fonts/jamo.txt", "consonant g min 1\nline 2147483648 0 1 1\n", "jamo.txt: line 2: a point is two numbers"},
      {"song/score.txt",
       "division 96\ntempo 100\ntime 4/4\npart bass voice 0 instrument bass\n  r1\n  r4294967297\nend\n",
       "score.txt:6: part on channel 0: a length of 1/4294967297 is not"},
      {"song/score.txt",
       "division 96\ntempo 100\ntime 4/4\npart bass voice 0 instrument bass\n  "
       "[[[[[[[[r1]64]64]64]64]64]64]64]64\nend\n",
       "score.txt:5: part on channel 0: the repeats unfold into more than"},
      {"fire/fire.txt", "size 99999999999999999999 56\n", "fire.txt:1: 99999999999999999999 is outside"},
      {"song/bank.txt", "instrument bass\n  mod ar=99999999999\n", "bank.txt:2: ar is 0..15"},
  };
  for (const BadSource& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    TempDir work;
    const auto r = runWithSource(work, c);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work.path() / "out"));
  }
}

TEST(DataToolSources, WithoutAnOutputFolderTheToolExplainsItself) {
  const auto r = runTool({});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("png2spr"), std::string::npos);
  EXPECT_NE(r.err.find("OUTDIR"), std::string::npos);
}

// ---- files as editors, pipes and devices give them ----------------------------------------

// What GIMP or a Windows editor saves: a byte-order mark first, carriage
// returns, blanks after the header word. Read as the plain text is.
TEST_F(GeneratedDataTest, TextFromOrdinaryEditorsReadsAsThePlainText) {
  TempDir work;
  ASSERT_EQ(runTool({"pal2gpl", file("d.pal"), work.file("plain.gpl")}).status, 0);
  ASSERT_EQ(runTool({"dmp2txt", file("d.dmp"), work.file("plain.txt")}).status, 0);
  std::string gpl = testing_support::readFile(work.file("plain.gpl"));
  gpl.replace(0, gpl.find('\n'), "GIMP Palette \t");
  std::string crlf;
  for (char c : gpl) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  work.write("edited.gpl", "\xEF\xBB\xBF" + crlf);
  work.write("edited.txt", "\xEF\xBB\xBF" + testing_support::readFile(work.file("plain.txt")));
  const auto pal = runTool({"gpl2pal", work.file("edited.gpl"), work.file("back.pal")});
  EXPECT_EQ(pal.status, 0) << pal.err;
  EXPECT_EQ(readBytes(work.file("back.pal")), readBytes(file("d.pal")));
  const auto map = runTool({"txt2dmp", work.file("edited.txt"), work.file("back.dmp")});
  EXPECT_EQ(map.status, 0) << map.err;
  EXPECT_EQ(readBytes(work.file("back.dmp")), readBytes(file("d.dmp")));
}

// Inputs that are not regular files are refused at once with status 2;
// timeout(1) ends the tool should it ever wait on a FIFO again.
TEST_F(GeneratedDataTest, FifosAndFoldersAsInputsAreRefusedAtOnce) {
  TempDir work;
  ASSERT_EQ(::mkfifo(work.file("fifo").c_str(), 0600), 0);
  fs::create_directory(work.file("folder"));
  const fs::path copy = work.path() / "assets";
  fs::copy(assets(), copy, fs::copy_options::recursive);
  fs::remove(copy / "song" / "score.txt");
  ASSERT_EQ(::mkfifo((copy / "song" / "score.txt").c_str(), 0600), 0);
  const std::string f = work.file("fifo");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"gpl2pal", f, work.file("out.pal")}, f + ": is a FIFO, not a regular file"},
      {{"txt2dmp", f, work.file("out.dmp")}, f + ": is a FIFO"},
      {{"png2spr", f, work.file("out.spr"), "--palette", file("d.pal")}, f + ": is a FIFO"},
      {{"pal2gpl", f, work.file("out.gpl")}, f + ": is a FIFO"},
      {{"spr2png", work.file("folder"), work.file("out.png")}, "folder: Is a directory"},
      {{"--assets", copy.string(), work.file("out")}, "score.txt: is a FIFO"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"30", tool()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runProgram("/usr/bin/timeout", args);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  for (const char* out : {"out.pal", "out.dmp", "out.spr", "out.gpl", "out.png", "out/d.mid"})
    EXPECT_FALSE(fs::exists(work.file(out))) << out;
}

// Outputs: "-" is standard output for the text forms; a FIFO or a device
// is written straight into and stays what it is; a link to a file is
// written through and stays a link. A full device is status 1.
TEST_F(GeneratedDataTest, OutputsReachPipesDevicesAndLinksAsTheyAre) {
  TempDir work;
  ASSERT_EQ(runTool({"pal2gpl", file("d.pal"), work.file("d.gpl")}).status, 0);
  ASSERT_EQ(runTool({"spr2png", file("dgirl.spr"), work.file("girl.png")}).status, 0);
  const std::string gpl = testing_support::readFile(work.file("d.gpl"));
  const auto dash = runTool({"pal2gpl", file("d.pal"), "-"});
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out, gpl);
  const auto map = runTool({"dmp2txt", file("d.dmp"), "-"});
  EXPECT_EQ(map.status, 0);
  EXPECT_EQ(map.out.substr(0, 2), "# ");

  // A sprite made by the engine's writer and a picture made by libpng, each
  // into a FIFO: the bytes a file would get.
  ASSERT_EQ(::mkfifo(work.file("fifo").c_str(), 0600), 0);
  for (const auto& [args, expected] :
       {std::pair{std::vector<std::string>{"spr2png", file("dgirl.spr"), work.file("fifo")}, work.file("girl.png")},
        {std::vector<std::string>{"png2spr", work.file("girl.png"), work.file("fifo"), "--palette", file("d.pal")},
         file("dgirl.spr")}}) {
    testing_support::RunResult r;
    const std::string got = testing_support::readFifoWhile(work.file("fifo"), [&] { r = runTool(args); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, testing_support::readFile(expected)) << args[0];
  }
  EXPECT_TRUE(fs::is_fifo(work.file("fifo")));

  fs::create_symlink("real.pal", work.file("link.pal"));
  ASSERT_EQ(runTool({"gpl2pal", work.file("d.gpl"), work.file("link.pal")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(work.file("link.pal")));
  EXPECT_EQ(readBytes(work.file("real.pal")), readBytes(file("d.pal")));

  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod(work.file("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    for (const char* command : {"pal2gpl", "gpl2pal"}) {
      const auto r =
          runTool({command, command == std::string("pal2gpl") ? file("d.pal") : work.file("d.gpl"), work.file("full")});
      EXPECT_EQ(r.status, 2) << command;
      EXPECT_NE(r.err.find(work.file("full") + ": No space left on device"), std::string::npos) << r.err;
      EXPECT_TRUE(fs::is_character_file(work.file("full")));
    }
  }
  for (const auto& entry : fs::directory_iterator(work.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(DataToolSources, HelpAndVersionGoToStandardOutput) {
  const auto help = runTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("exit status"), std::string::npos);
  const auto version = runTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("walk13-data ", 0), 0u);
  EXPECT_EQ(version.err, "");
}

}   // namespace
