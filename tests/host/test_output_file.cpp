// Outputs opened the careful way, against every kind of target a user may
// name: new and existing files, links to them, FIFOs, device nodes, an
// open pipe reached through /proc, a folder. Devices, FIFOs and links are
// made inside a temporary folder only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "formats/output_file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

// The names in a folder, to see that no temporary file is left behind.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string write(const std::string& name, const std::string& bytes) { return host::writeOutput(name, bytes); }

TEST(OutputFile, FilesAndLinksToThemAreReplacedWholeAndLinksStay) {
  TempDir dir;
  const std::string file = dir.file("song.wav"), link = dir.file("link"), chain = dir.file("chain"),
                    dangling = dir.file("dangling");
  // A new name is made with the usual permissions.
  EXPECT_EQ(write(file, "one"), "");
  EXPECT_EQ(readFile(file), "one");
  // An existing file keeps its permission bits when replaced.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("song.wav", link.c_str()), 0);        // relative link
  ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0);     // a link to the link
  ASSERT_EQ(::symlink("later.txt", dangling.c_str()), 0);   // to nothing yet
  for (const auto& [name, bytes] : {std::pair{file, "two"}, {link, "three"}, {chain, "four"}}) {
    EXPECT_EQ(write(name, bytes), "") << name;
    EXPECT_EQ(readFile(file), bytes) << name;
  }
  EXPECT_EQ(write(dangling, "five"), "");
  EXPECT_EQ(readFile(dir.file("later.txt")), "five");
  for (const std::string& l : {link, chain, dangling}) EXPECT_TRUE(fs::is_symlink(l)) << l;
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"chain", "dangling", "later.txt", "link", "song.wav"}));
}

TEST(OutputFile, AFailedOutputLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string file = dir.file("map.txt");
  dir.write("map.txt", std::string("old"));
  host::OutputFile out;
  ASSERT_TRUE(out.open(file));
  EXPECT_TRUE(out.replacesTarget());
  std::fputs("half", out.stream());
  EXPECT_FALSE(out.fail("the source is damaged"));
  EXPECT_EQ(out.error(), file + ": the source is damaged");
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(readFile(file), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"map.txt"});

  // A writer that makes its file by name is told the temporary name; its
  // complaint comes back with the user's name.
  host::OutputFile byName;
  ASSERT_TRUE(byName.open(file));
  EXPECT_FALSE(byName.writeByName([](const std::string& path) { return path + ": cannot encode"; }));
  EXPECT_EQ(byName.error(), file + ": cannot encode");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"map.txt"});
}

// The temporary files that a killed run left beside an output do not pile
// up: the next output of that name removes those of processes that are
// gone, and leaves those of a running one and any other name alone.
TEST(OutputFile, TemporariesOfAKilledRunAreRemovedByTheNext) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {".map.txt.tmp-" + dead + "-0", false}, {".map.txt.tmp-" + dead + "-12", false},
      {".map.txt.tmp-" + alive + "-0", true},                                            // a run still writing
      {".map.txt.tmp-" + dead, true},                                                    // not of our naming
      {".map.txt.tmp-" + dead + "-x", true},  {".other.txt.tmp-" + dead + "-0", true},   // another output's
      {"map.txt.tmp-" + dead + "-0", true},
  };
  TempDir dir;
  for (const auto& c : cases) dir.write(c.name, std::string("half"));
  EXPECT_EQ(write(dir.file("map.txt"), "new"), "");
  EXPECT_EQ(readFile(dir.file("map.txt")), "new");
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), c.stays) << c.name;
}

TEST(OutputFile, AFolderOrAMissingFolderIsRefusedWithTheGivenName) {
  TempDir dir;
  EXPECT_EQ(write(dir.path().string(), "x"), dir.path().string() + ": Is a directory");
  const std::string deep = dir.file("no/such/file");
  EXPECT_EQ(write(deep, "x"), deep + ": No such file or directory");
}

// Reads everything from a FIFO on a thread while the output is written.
std::string throughFifo(const std::string& fifo, const std::string& writeTo, const std::string& bytes,
                        std::string& error) {
  return testing_support::readFifoWhile(fifo, [&] { error = write(writeTo, bytes); });
}

TEST(OutputFile, PipesDevicesAndLinksToThemAreWrittenStraightInto) {
  TempDir dir;
  const std::string fifo = dir.file("fifo"), toFifo = dir.file("to-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", toFifo.c_str()), 0);
  for (const std::string& name : {fifo, toFifo}) {
    std::string error;
    EXPECT_EQ(throughFifo(fifo, name, "sound", error), "sound") << name;
    EXPECT_EQ(error, "") << name;
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_TRUE(fs::is_symlink(toFifo));
  // With no reader, at once and in one line, never waited on.
  for (const std::string& name : {fifo, toFifo})
    EXPECT_EQ(write(name, "lost"), name + ": a FIFO that no process reads (start its reader first)");

  // An open pipe reached through /proc, as /dev/stdout is when standard
  // output is a pipe: a link to /proc/self/fd/N made here stands in for it.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const std::string stdoutLike = dir.file("stdout");
  ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(pipeFds[1])).c_str(), stdoutLike.c_str()), 0);
  EXPECT_EQ(write(stdoutLike, "piped"), "");
  ::close(pipeFds[1]);
  char buffer[16] = {};
  EXPECT_EQ(::read(pipeFds[0], buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer), "piped");
  ::close(pipeFds[0]);
  EXPECT_TRUE(fs::is_symlink(stdoutLike));

  // Device nodes of our own, standing in for /dev/null and /dev/full.
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  const std::string null = dir.file("null"), full = dir.file("full");
  ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
  EXPECT_EQ(write(null, "gone"), "");
  EXPECT_EQ(write(full, "no room"), full + ": No space left on device");
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null)));
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(full)));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"fifo", "full", "null", "stdout", "to-fifo"}));
}

TEST(OutputFile, WholeFilesMadeByNameReachPipesToo) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  bool opened = false, replaces = true, written = false;
  const std::string got = testing_support::readFifoWhile(fifo, [&] {
    host::OutputFile out;
    opened = out.open(fifo);
    replaces = out.replacesTarget();
    written = opened && out.writeByName([](const std::string& path) {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fputs("made by name", f);
      return std::fclose(f) == 0 ? std::string() : std::string("close failed");
    });
  });
  EXPECT_TRUE(opened);
  EXPECT_FALSE(replaces);
  EXPECT_TRUE(written);
  EXPECT_EQ(got, "made by name");
}

}   // namespace
