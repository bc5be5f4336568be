// Video files of a run, read back with Debian's ffmpeg and ffprobe: every
// flip is a frame equal to the PNG capture of the same flip, the sound track
// holds the --wav samples, the picture is shown 4:3, the .mp4 lasts as long
// as the run and stays close to the lossless file; bad files and a full
// disk end the run with status 2 and one line.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "formats/video_writer.h"
#include "host/session_host.h"
#include "host/video_recorder.h"
#include "support/test_support.h"
#include "support/video_frames.h"
#include "support/x_display.h"

namespace {

using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::VideoFrames;

bool canRecord() { return host::VideoWriter::available() && testing_support::haveTools({"ffmpeg", "ffprobe"}); }

// Standard output of a shell command (its standard error is dropped).
std::string capture(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// key=value lines of ffprobe for one stream ("v:0", "a:0") or the format.
std::map<std::string, std::string> probe(const std::string& file, const std::string& stream,
                                         const std::string& entries) {
  const std::string select = stream.empty() ? "" : "-select_streams " + stream + " ";
  std::istringstream lines(capture("ffprobe -v error -count_frames " + select + "-show_entries " + entries +
                                   " -of default=nw=1 '" + file + "'"));
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// A capture enlarged the way the video does it: nearest pixel. Each
// picture row is made from its page row once and copied while the page row
// stays the same.
std::vector<std::uint8_t> enlarge(const host::LoadedPng& png, int width, int height) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> rgb(rowBytes * height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rgb.data() + y * rowBytes;
    if (y > 0 && y * 200 / height == (y - 1) * 200 / height) {
      std::memcpy(row, row - rowBytes, rowBytes);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const auto& c = png.palette[png.indices[(y * 200 / height) * 320 + x * 320 / width]];
      std::copy(c.begin(), c.end(), row + static_cast<std::ptrdiff_t>(x) * 3);
    }
  }
  return rgb;
}

std::vector<std::uint8_t> decodeSound(const std::string& file) {
  const std::string s = capture("ffmpeg -v error -i '" + file + "' -map 0:a -f s16le -acodec pcm_s16le -");
  return {s.begin(), s.end()};
}

// The walk every recording test takes: forward, a turn, the fire, more
// walking; 140 flips, two seconds at 70 flips a second.
constexpr int kFlips = 140;
const char* const kWalk = "3 48 C8\n10 48 C8\n20 4D CD\n30 21 A1\n40 48 C8\n60 4B CB\n80 48 C8\n100 02 82\n";

struct Recording {
  TempDir dir;
  RunResult run;
  std::string video;
};

void record(Recording& r, const std::string& name, const std::string& scale, bool captures) {
  r.dir.write("walk.keys", std::string(kWalk));
  r.video = r.dir.file(name);
  std::vector<std::string> args{
      "--headless", "--frames", std::to_string(kFlips), "--keys", r.dir.file("walk.keys"), "--video",
      r.video,      "--wav",    r.dir.file("walk.wav")};
  if (!scale.empty()) args.insert(args.end(), {"--video-scale", scale});
  if (captures) {
    std::string list;
    for (int f = 1; f <= kFlips; ++f) list += (f > 1 ? "," : "") + std::to_string(f);
    std::filesystem::create_directories(r.dir.file("caps"));
    args.insert(args.end(), {"--capture-at", list, "--capture-dir", r.dir.file("caps")});
  }
  r.run = testing_support::runLauncher(args);
}

struct ScaleCase {
  const char* name;
  const char* scale;
  int width, height;
};

class LosslessVideo : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(LosslessVideo, EveryFlipIsItsCaptureAndTheSoundIsTheWav) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  const ScaleCase c = GetParam();
  Recording r;
  record(r, "walk.mkv", c.scale, true);
  ASSERT_EQ(r.run.status, 0) << r.run.err;

  const auto v = probe(r.video, "v:0",
                       "stream=codec_name,width,height,sample_aspect_ratio,display_aspect_ratio,"
                       "nb_read_frames");
  EXPECT_EQ(v.at("codec_name"), "zmbv");
  EXPECT_EQ(v.at("width"), std::to_string(c.width));
  EXPECT_EQ(v.at("height"), std::to_string(c.height));
  EXPECT_EQ(v.at("display_aspect_ratio"), "4:3");
  EXPECT_EQ(v.at("nb_read_frames"), std::to_string(kFlips));

  VideoFrames frames(r.video, c.width, c.height);
  std::vector<std::uint8_t> frame;
  for (int flip = 1; flip <= kFlips; ++flip) {
    ASSERT_TRUE(frames.next(frame)) << "no frame for flip " << flip;
    const auto png = testing_support::loadCapture(r.dir.file("caps/" + host::captureFileName(flip)));
    ASSERT_EQ(png.indices.size(), 64000u);
    ASSERT_TRUE(frame == enlarge(png, c.width, c.height)) << "flip " << flip << " differs from its capture";
  }
  EXPECT_FALSE(frames.next(frame)) << "more frames than flips";

  // FLAC at the card's rate: the very samples of the WAV file.
  const auto a = probe(r.video, "a:0", "stream=codec_name,sample_rate");
  EXPECT_EQ(a.at("codec_name"), "flac");
  EXPECT_EQ(a.at("sample_rate"), "49716");
  const auto wav = testing_support::readBytes(r.dir.file("walk.wav"));
  ASSERT_GT(wav.size(), 44u + 2 * 49716);
  EXPECT_TRUE(decodeSound(r.video) == std::vector<std::uint8_t>(wav.begin() + 44, wav.end()));

  // One frame per flip, 70 a second on the file's millisecond clock.
  const auto times = testing_support::videoFrameTimes(r.video);
  ASSERT_EQ(times.size(), static_cast<std::size_t>(kFlips));
  EXPECT_GT(times.front(), 0.0);   // the picture comes a little after the sound starts
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double step = times[i] - times[i - 1];
    ASSERT_TRUE(std::abs(step - 1.0 / 70) < 0.0011) << "frame " << i << " after " << step << " s";
  }
  EXPECT_NEAR(times.back() - times.front(), (kFlips - 1) / 70.0, 0.0011);
}

INSTANTIATE_TEST_SUITE_P(Scales, LosslessVideo,
                         ::testing::Values(ScaleCase{"DefaultPageSize", "", 320, 200},
                                           ScaleCase{"Scale1", "1", 320, 200}, ScaleCase{"Scale4", "4", 1280, 800},
                                           ScaleCase{"Size640x480", "640x480", 640, 480}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SharingVideo, LastsAsLongAsTheRunAndStaysCloseToTheLosslessFile) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  if (!host::VideoWriter::check("x.mp4").empty()) GTEST_SKIP() << host::VideoWriter::check("x.mp4");
  Recording lossless, sharing;
  // At scale 2 each pixel is a whole block of the colour planes of yuv420p.
  record(lossless, "walk.mkv", "2", false);
  record(sharing, "walk.mp4", "2", false);
  ASSERT_EQ(lossless.run.status, 0) << lossless.run.err;
  ASSERT_EQ(sharing.run.status, 0) << sharing.run.err;

  const auto v = probe(sharing.video, "v:0",
                       "stream=codec_name,pix_fmt,display_aspect_ratio,start_time,duration,"
                       "nb_read_frames");
  EXPECT_EQ(v.at("codec_name"), "h264");
  EXPECT_EQ(v.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(v.at("display_aspect_ratio"), "4:3");
  EXPECT_EQ(v.at("nb_read_frames"), std::to_string(kFlips));
  // 140 flips at 70 a second: two seconds of picture, within a frame.
  EXPECT_NEAR(std::atof(v.at("duration").c_str()), 2.0, 1.0 / 70);
  const auto times = testing_support::videoFrameTimes(lossless.video);
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(std::atof(v.at("start_time").c_str()), times.front(), 0.002);
  const auto a = probe(sharing.video, "a:0", "stream=codec_name,sample_rate,start_time,duration");
  EXPECT_EQ(a.at("codec_name"), "aac");
  EXPECT_EQ(a.at("sample_rate"), "48000");
  // The sound covers the whole run, as the WAV file does: it ends when the
  // WAV's does (a file left in fragments stamps the encoder's lead-in
  // before 0 and counts it in the duration; the plain one cuts it).
  const double wavSeconds = (testing_support::readBytes(sharing.dir.file("walk.wav")).size() - 44) / 2.0 / 49716;
  const double audioStart = std::atof(a.at("start_time").c_str());
  EXPECT_LE(audioStart, 0.0);
  EXPECT_NEAR(audioStart + std::atof(a.at("duration").c_str()), wavSeconds, 1.0 / 70);

  VideoFrames a1(lossless.video, 640, 400), b1(sharing.video, 640, 400);
  std::vector<std::uint8_t> x, y;
  double squares = 0;
  std::size_t values = 0;
  int count = 0;
  while (a1.next(x) && b1.next(y)) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double d = static_cast<double>(x[i]) - y[i];
      squares += d * d;
    }
    values += x.size();
    ++count;
  }
  EXPECT_EQ(count, kFlips);
  ASSERT_GT(values, 0u);
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(values)));
  EXPECT_GT(psnr, 40.0);
  std::printf("[ video    ] mp4 against the lossless file: PSNR %.1f dB\n", psnr);
}

// An .mp4 is recorded in fragments and made a plain file with its index
// first at a normal close. Both forms hold the same streams: the size and
// pixel shape, every frame, when the picture starts and how long its last
// frame lasts, where the sound ends; and ffmpeg reads both without a word.
TEST(SharingVideo, ThePlainFileAtCloseHoldsWhatItsFragmentsHeld) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  if (!host::VideoWriter::check("x.mp4").empty()) GTEST_SKIP() << host::VideoWriter::check("x.mp4");
  TempDir dir;
  host::VideoSize size;
  ASSERT_EQ(host::parseVideoScale("2", size), "");
  std::vector<std::uint8_t> page(64000), dac(768);
  for (int n = 0; n < 768; ++n) dac[n] = static_cast<std::uint8_t>(n / 3 & 63);
  std::vector<std::int16_t> tone(49716 * 21 / 10);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
  // The first flip at a time no millisecond grid holds.
  const pc::Nanos first = 32'075'000, period = 1'000'000'000 / 70;
  // The file runs on the card's clock: machine time x 3,579,545 / 3,579,552.
  const auto fileSeconds = [](pc::Nanos t) { return t * (3579545.0 / 3579552.0) / 1e9; };
  const double firstSeconds = fileSeconds(first), lastEnd = fileSeconds(first + 140 * period);
  const double soundSeconds = tone.size() / 49716.0;
  std::map<std::string, std::string> video[2], audio[2];
  const struct {
    const char* name;
    bool fragments;
  } forms[] = {{"plain.mp4", false}, {"fragments.mp4", true}};
  for (int f = 0; f < 2; ++f) {
    const std::string file = dir.file(forms[f].name);
    host::VideoWriter writer;
    writer.keepFragments(forms[f].fragments);
    ASSERT_TRUE(writer.open(file, size)) << writer.error();
    for (int k = 0; k < 140; ++k) {
      for (int i = 0; i < 64000; ++i) page[i] = static_cast<std::uint8_t>((i % 320 + i / 320 + k) & 255);
      ASSERT_TRUE(writer.addFrame(page.data(), dac.data(), first + k * period));
    }
    ASSERT_TRUE(writer.addSamples(tone.data(), tone.size()));
    ASSERT_TRUE(writer.close(static_cast<pc::Nanos>(soundSeconds * 1e9))) << writer.error();

    const std::vector<std::string> boxes = testing_support::mp4Boxes(testing_support::readFile(file));
    const auto has = [&](const char* box) { return std::find(boxes.begin(), boxes.end(), box) != boxes.end(); };
    ASSERT_TRUE(has("moov") && has("mdat")) << file;
    EXPECT_EQ(has("moof"), forms[f].fragments) << file;
    EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"), std::find(boxes.begin(), boxes.end(), "mdat")) << file;
    EXPECT_EQ(testing_support::ffmpegComplaints(file), "") << file;

    video[f] = probe(file, "v:0",
                     "stream=width,height,sample_aspect_ratio,display_aspect_ratio,nb_read_frames,start_time,duration");
    audio[f] = probe(file, "a:0", "stream=start_time,duration");
    ASSERT_EQ(video[f].size(), 7u) << file;
    EXPECT_EQ(video[f].at("width"), "640");
    EXPECT_EQ(video[f].at("height"), "400");
    EXPECT_EQ(video[f].at("sample_aspect_ratio"), "5:6") << file;
    EXPECT_EQ(video[f].at("display_aspect_ratio"), "4:3") << file;
    EXPECT_EQ(video[f].at("nb_read_frames"), "140") << file;
    const double start = std::atof(video[f].at("start_time").c_str());
    EXPECT_NEAR(start, firstSeconds, 1e-6) << file;
    // The last frame lasts a period, as the one before it.
    EXPECT_NEAR(start + std::atof(video[f].at("duration").c_str()), lastEnd, 2e-6) << file;
    const double soundEnd = std::atof(audio[f].at("start_time").c_str()) + std::atof(audio[f].at("duration").c_str());
    EXPECT_NEAR(soundEnd, soundSeconds, 1.0 / 48000) << file;
  }
  EXPECT_EQ(video[0], video[1]);
}

// The help page holds its picture until a key: a run that waits there for
// seconds averages far fewer than 70 frames a second, and a player that
// re-times the frames to the stream's rate (ffmpeg does) must still find
// each on a tick of its own.
TEST(VideoTimes, ARunThatWaitsOnTheHelpPageReadsWithoutAWord) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  TempDir dir;
  dir.write("help.keys", std::string("100 3B BB\n101 @6 01 81\n"));
  const std::string keys = dir.file("help.keys");
  for (const char* name : {"help.mp4", "help.mkv"}) {
    if (!host::VideoWriter::check(name).empty()) continue;
    const auto r =
        testing_support::runLauncher({"--headless", "--keys", keys, "--frames", "300", "--video", dir.file(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> times = testing_support::videoFrameTimes(dir.file(name));
    ASSERT_GE(times.size(), 290u) << name;
    EXPECT_LT(static_cast<double>(times.size()) / (*std::max_element(times.begin(), times.end()) - times.front()), 60)
        << name << ": the run did not wait on the help page";
    EXPECT_EQ(testing_support::ffmpegComplaints(dir.file(name)), "") << name;
  }
}

// Each headless flip takes the frame period, however many port accesses the
// frame made, so the frames of a file are a period apart (within the
// file's tick and a sample of the sound's clock, which times them) and
// ffmpeg reads both kinds without a word.
TEST(VideoTimes, HeadlessFlipsAreAFramePeriodApartAndFfmpegSaysNothing) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  TempDir dir;
  for (const auto& [name, tick] : {std::pair{"walk.mkv", 0.001}, std::pair{"walk.mp4", 0.000001}}) {
    if (!host::VideoWriter::check(name).empty()) continue;
    const auto r = testing_support::runLauncher({"--headless", "--frames", "700", "--video", dir.file(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing_support::ffmpegComplaints(dir.file(name)), "") << name;
    std::vector<double> times = testing_support::videoFrameTimes(dir.file(name));
    ASSERT_EQ(times.size(), 700u) << name;
    std::sort(times.begin(), times.end());
    const double within = tick + 1.0 / 49716;
    for (std::size_t i = 1; i < times.size(); ++i)
      ASSERT_NEAR(times[i] - times[i - 1], 1.0 / 70, within) << name << " frame " << i;
    EXPECT_NEAR(times.back() - times.front(), 699.0 / 70, within) << name;
  }
}

// A palette that changes between flips shows in the frames, and the frames
// keep the times they were given.
TEST(VideoWriter, PaletteOfEachFrameAndItsTime) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  TempDir dir;
  host::VideoSize size;
  ASSERT_EQ(host::parseVideoScale("2", size), "");
  std::vector<std::uint8_t> page(64000);
  for (int i = 0; i < 64000; ++i) page[i] = static_cast<std::uint8_t>((i % 320) / 40 + (i / 320) / 50 * 8);
  host::VideoWriter writer;
  ASSERT_TRUE(writer.open(dir.file("p.mkv"), size)) << writer.error();
  const pc::Nanos ms = 1000000;
  const pc::Nanos at[3] = {5 * ms, 15 * ms, 40 * ms};
  std::vector<std::vector<std::uint8_t>> dacs;
  for (int f = 0; f < 3; ++f) {
    std::vector<std::uint8_t> dac(768);
    for (int n = 0; n < 768; ++n) dac[n] = static_cast<std::uint8_t>((n * 7 + f * 21) & 63);
    dacs.push_back(dac);
    ASSERT_TRUE(writer.addFrame(page.data(), dac.data(), at[f]));
  }
  std::vector<std::int16_t> ramp(3000);
  for (int i = 0; i < 3000; ++i) ramp[i] = static_cast<std::int16_t>(i * 21 - 30000);
  ASSERT_TRUE(writer.addSamples(ramp.data(), ramp.size()));
  ASSERT_TRUE(writer.close(60 * ms)) << writer.error();

  VideoFrames frames(dir.file("p.mkv"), 640, 400);
  std::vector<std::uint8_t> frame;
  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(frames.next(frame));
    host::LoadedPng png;
    png.indices = page;
    for (int n = 0; n < 256; ++n)
      png.palette.push_back(
          {host::dacTo8(dacs[f][n * 3]), host::dacTo8(dacs[f][n * 3 + 1]), host::dacTo8(dacs[f][n * 3 + 2])});
    EXPECT_TRUE(frame == enlarge(png, 640, 400)) << "frame " << f;
  }
  EXPECT_FALSE(frames.next(frame));
  const auto times = testing_support::videoFrameTimes(dir.file("p.mkv"));
  ASSERT_EQ(times.size(), 3u);
  EXPECT_DOUBLE_EQ(times[0], 0.005);
  EXPECT_DOUBLE_EQ(times[1], 0.015);
  EXPECT_DOUBLE_EQ(times[2], 0.040);
  const auto sound = decodeSound(dir.file("p.mkv"));
  ASSERT_EQ(sound.size(), ramp.size() * 2);
  EXPECT_EQ(0, std::memcmp(sound.data(), ramp.data(), sound.size()));
}

TEST(VideoScale, SizesAndAspect) {
  struct Case {
    const char* text;
    int width, height, sarNum, sarDen;   // width 0: refused
  } cases[] = {
      {"1", 320, 200, 5, 6},
      {"4", 1280, 800, 5, 6},
      {"16", 5120, 3200, 5, 6},
      {"640x480", 640, 480, 1, 1},
      {"1280X800", 1280, 800, 5, 6},
      {"1920x1080", 1920, 1080, 3, 4},
      {"0", 0, 0, 0, 0},
      {"17", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"x", 0, 0, 0, 0},
      {"640x", 0, 0, 0, 0},
      {"8x8", 0, 0, 0, 0},
      {"9000x100", 0, 0, 0, 0},
      {"-4", 0, 0, 0, 0},
      {"4.5", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    host::VideoSize size;
    const std::string error = host::parseVideoScale(c.text, size);
    if (c.width == 0) {
      EXPECT_NE(error, "") << c.text;
      continue;
    }
    ASSERT_EQ(error, "") << c.text;
    EXPECT_EQ(size.width, c.width) << c.text;
    EXPECT_EQ(size.height, c.height) << c.text;
    EXPECT_EQ(size.sarNum, c.sarNum) << c.text;
    EXPECT_EQ(size.sarDen, c.sarDen) << c.text;
  }
}

// Refused before the run: one line on standard error, status 2, and no
// file left behind (nor the WAV file that would have come with it).
TEST(VideoErrors, BadFilesStopTheRunBeforeItStarts) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("folder.mkv"));
  struct Case {
    std::string file;
    const char* says;
  } cases[] = {
      {dir.file("walk.avi"), "unknown kind of video file"},
      {dir.file("walk"), "unknown kind of video file"},
      {dir.file("missing/walk.mkv"), "No such file or directory"},
      {dir.file("folder.mkv"), "Is a directory"},
  };
  for (const Case& c : cases) {
    const RunResult r =
        testing_support::runLauncher({"--headless", "--frames", "3", "--video", c.file, "--wav", dir.file("w.wav")});
    EXPECT_EQ(r.status, 2) << c.file;
    const std::string expected = host::VideoWriter::available() ? c.says : "not available";
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("w.wav"))) << c.file;
    EXPECT_EQ(r.out.find("Adlib"), std::string::npos) << "the program ran";
  }
  for (const char* scale : {"0", "3x", "abc"}) {
    const RunResult r = testing_support::runLauncher({"--headless", "--video-scale", scale});
    EXPECT_EQ(r.status, 2) << scale;
    EXPECT_NE(r.err.find("--video-scale"), std::string::npos) << r.err;
  }
}

// A disk that fills up during the recording: the run goes on to its end,
// says so in one line and ends with status 2, and the file holds the
// frames up to the failure with its index, so it plays.
TEST(VideoErrors, FullDiskFinishesTheFileUpToTheFailure) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  TempDir dir;
  const std::string disk = dir.file("disk");
  std::filesystem::create_directories(disk);
  // The lossless file of a run standing still grows mostly by its sound
  // (the frames hold only what changed): half a minute of it fills the
  // larger disk, beside the room kept for the end of the file; the small
  // .mp4 fills the smaller one with the sound of some fifteen seconds.
  struct Case {
    const char* name;
    const char* scale;
    const char* size;
    const char* flips;
  } cases[] = {{"full.mkv", "1", "size=2m", "3000"}, {"full.mp4", "1", "size=512k", "2000"}};
  for (const Case& c : cases) {
    if (::mount("walk13-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, c.size) != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here";
    struct Unmount {
      std::string path;
      ~Unmount() { ::umount(path.c_str()); }
    } unmount{disk};
    const std::string file = disk + "/" + c.name;
    const RunResult r =
        testing_support::runLauncher({"--headless", "--frames", c.flips, "--video", file, "--video-scale", c.scale});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(file + ": No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const auto v = probe(file, "v:0", "stream=nb_read_frames");
    const auto f = probe(file, "", "format=duration");
    const int frames = std::atoi(v.count("nb_read_frames") ? v.at("nb_read_frames").c_str() : "0");
    EXPECT_GT(frames, 10) << c.name;
    EXPECT_LT(frames, std::atoi(c.flips)) << c.name;
    // The container knows its length: about as long as its frames (the
    // sound may go on for the frames that were still in the encoder).
    const double seconds = std::atof(f.count("duration") ? f.at("duration").c_str() : "0");
    EXPECT_GT(seconds, frames / 70.0 - 0.1) << c.name;
    EXPECT_LT(seconds, frames / 70.0 + 0.5) << c.name;
  }
}

}   // namespace

namespace {

// The window's recordings are numbered one past the highest already there.
TEST(VideoRecordings, NumberedOnePastTheHighest) {
  TempDir dir;
  EXPECT_EQ(host::nextRecordingPath(dir.file("none"), "mp4"), dir.file("none") + "/walk13-0001.mp4");
  EXPECT_EQ(host::nextRecordingPath(dir.path().string(), "mp4"), dir.file("walk13-0001.mp4"));
  for (const char* name : {"walk13-0001.mp4", "walk13-0007.mkv", "walk13-12x.mp4", "walk13-.mp4", "other-0099.mp4"})
    dir.write(name, std::string("x"));
  EXPECT_EQ(host::nextRecordingPath(dir.path().string(), "mp4"), dir.file("walk13-0008.mp4"));
  // What a run killed while it made walk13-0001.mp4 plain left beside it
  // goes; a running process's stays.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = ".walk13-0001.mp4.tmp-" + std::to_string(child) + "-0",
                    alive = ".walk13-0001.mp4.tmp-" + std::to_string(::getpid()) + "-0";
  dir.write(dead, std::string("half"));
  dir.write(alive, std::string("half"));
  EXPECT_EQ(host::nextRecordingPath(dir.path().string(), "mp4"), dir.file("walk13-0008.mp4"));
  EXPECT_FALSE(std::filesystem::exists(dir.file(dead)));
  EXPECT_TRUE(std::filesystem::exists(dir.file(alive)));
}

}   // namespace

namespace {

// Frames handed over faster than the encoder takes them: the machine's side
// waits (told once), and every frame reaches the file.
TEST(VideoRecorder, WaitsForTheEncoderAndDropsNothing) {
  if (!canRecord()) GTEST_SKIP() << "needs FFmpeg's libraries, ffmpeg and ffprobe";
  TempDir dir;
  const host::VideoSize size{1280, 800, 5, 6};   // the page's own size would be encoded too soon
  host::VideoRecorder recorder;
  int told = 0;
  recorder.onFallingBehind = [&] { ++told; };
  ASSERT_TRUE(recorder.start(dir.file("fast.mkv"), size, 0)) << recorder.error();
  std::vector<std::uint8_t> page(64000), dac(768, 0);
  std::vector<std::int16_t> sound(710, 0);
  constexpr int kFrames = 3 * static_cast<int>(host::VideoRecorder::kQueueFrames);
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < 64000; ++i) page[i] = static_cast<std::uint8_t>(i * 7 + f * 13);
    recorder.samples(sound.data(), sound.size());
    recorder.frame(page.data(), dac.data(), static_cast<pc::Nanos>(f) * 1000000000 / 70);
  }
  EXPECT_TRUE(recorder.stop(static_cast<pc::Nanos>(kFrames) * 1000000000 / 70)) << recorder.error();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(probe(dir.file("fast.mkv"), "v:0", "stream=nb_read_frames")["nb_read_frames"], std::to_string(kFrames));
}

}   // namespace
