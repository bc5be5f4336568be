// The engine's data files when they are not what they should be: a folder,
// a FIFO or a device in place of a file counts as a missing file (and a
// FIFO is never waited on); a file of more than 4 GiB is measured in full,
// so a reader's length limit still holds. Huge files are sparse files in a
// temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/data_files.h"
#include "music/midi_player.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "text/font.h"
#include "text/text_writer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MachineFixture;
using testing_support::TempDir;

// A file of `size` bytes that starts with `head` and holds zeros after it,
// taking no room on the disk.
std::string sparseFile(const TempDir& dir, const std::string& name, const std::string& head, std::uint64_t size) {
  dir.write(name, head);
  fs::resize_file(dir.file(name), size);
  return dir.file(name);
}

TEST(DataFileKinds, OnlyRegularFilesOpenForReading) {
  MachineFixture fx;
  TempDir dir;
  dir.write("file", std::string("bytes"));
  fs::create_directory(dir.file("folder"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir.file("to-fifo"));
  fs::create_symlink("file", dir.file("to-file"));
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod(dir.file("zero").c_str(), S_IFCHR | 0444, ::makedev(1, 5)), 0);
  }
  const struct {
    const char* name;
    bool opens;
  } cases[] = {{"file", true},     {"to-file", true}, {"folder", false}, {"fifo", false},
               {"to-fifo", false}, {"zero", false},   {"missing", false}};
  for (const auto& c : cases) {
    for (const char* mode : {"rb", "r"}) {
      pc::FileStream f(dir.file(c.name).c_str(), mode);
      EXPECT_EQ(f.isOpen(), c.opens) << c.name << " " << mode;
      if (c.opens) {
        EXPECT_EQ(f.length(), 5u);
      }
    }
  }
}

TEST(DataFileKinds, FilesPastFourGibibytesKeepTheirReadersLimits) {
  MachineFixture fx;
  TempDir dir;
  const std::uint64_t k4G = std::uint64_t{1} << 32;
  // A song a few kilobytes long past 4 GiB is far too long, not short.
  const std::string song = sparseFile(dir, "d.mid", "MThd", k4G + 8082);
  EXPECT_EQ(pc::FileStream(song.c_str(), "rb").length(), k4G + 8082);
  MidiSong midi;
  EXPECT_EQ(MidiPlayer::load(midi, song.c_str()), 0);
  EXPECT_FALSE(midi);
  // A font likewise.
  Font font;
  EXPECT_EQ(font.load(sparseFile(dir, "oeng.fnt", "glyphs", k4G + 16).c_str(), 6, 8, 0), 0);
  EXPECT_FALSE(font.bitmap);
  // A text one byte short of 4 GiB is cut to one block, not read as empty.
  TextWriter writer;
  ASSERT_EQ(writer.loadText(sparseFile(dir, "help.doc", "Help\n", k4G - 1).c_str()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(writer.text.get()), "Help\n");
}

// The whole program with every data file a FIFO, a folder or a device: it
// runs as it does with no data files at all, and ends.
TEST(DataFileKinds, AProgramWhoseDataFilesAreNotFilesRunsAsWithoutThem) {
  TempDir data, captures, plain;
  const auto& names = kDataFiles;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string path = data.file(names[i]);
    if (i % 3 == 1) {
      fs::create_directory(path);
    } else if (i % 3 == 2 && ::geteuid() == 0) {
      ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0444, ::makedev(1, 5)), 0);   // reads as endless zeros
    } else {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
  }
  // timeout(1) ends the run, should opening a FIFO ever wait again.
  auto run = [&](const TempDir& dir, const std::string& capture) {
    return testing_support::runProgram(
        "/usr/bin/timeout", {"60", WALK13_LAUNCHER, "--headless", "--no-fm", "--data", dir.path().string(), "--frames",
                             "3", "--capture-at", "3", "--capture-dir", capture});
  };
  const auto odd = run(data, captures.path().string());
  ASSERT_EQ(odd.status, 0) << odd.err;
  fs::create_directory(plain.file("captures"));
  const auto none = run(plain, plain.file("captures"));
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(odd.out, none.out);
  EXPECT_EQ(testing_support::readFile(captures.file("frame-000003.png")),
            testing_support::readFile(plain.file("captures/frame-000003.png")));
}

}   // namespace
