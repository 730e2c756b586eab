/*
 * Checks the reading and writing of whole files against a real folder, with real permissions,
 * links, limits and special files. Most tests follow one pattern: prepare the folder, call the
 * function, then check the reported message and what the folder holds afterwards. The listing of
 * the folder matters as much as the content, since a replacement goes through a temporary file
 * that must not stay behind. Tests that change process-wide state put it back before their first
 * assertion.
 */
#include "config/file_io.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "fixture.h"

namespace tarn::config {
namespace {

using testing::ConfigTest;
using FileIOTest = ConfigTest;

// Follows links and keeps just the permission bits, with set-id and sticky bits, so the result
// compares directly with an octal mode.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(FileIOTest, ReplaceKeepsPermissionsAndLeavesNoTemporaryFile) {
  std::string path = file("tarn.yaml", "old\n");
  ::chmod(path.c_str(), 0600);
  // The mode passed is for a file that does not exist yet; this one has 0600 and must keep it, not
  // become 0644.
  ASSERT_FALSE(replaceFile(path, "new\n", 0644).failed());
  EXPECT_EQ(slurp(path), "new\n");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(names(dir), std::vector<std::string>{"tarn.yaml"});
}

TEST_F(FileIOTest, NewFilesGetTheModeReducedByTheMask) {
  // The mask belongs to the whole process, so it is restored before the assertions, which may
  // leave the test early. Here 0644 without the bits of 027 gives 0640.
  mode_t old = ::umask(027);
  WriteStatus failed = replaceFile(dir + "/a.yaml", "x", 0644);
  WriteStatus failedNew = createFile(dir + "/b.yaml", "y", 0644);
  ::umask(old);
  ASSERT_FALSE(failed.failed());
  ASSERT_FALSE(failedNew.failed());
  EXPECT_EQ(modeOf(dir + "/a.yaml"), 0640u);
  EXPECT_EQ(modeOf(dir + "/b.yaml"), 0640u);
  EXPECT_EQ(slurp(dir + "/b.yaml"), "y");
}

TEST_F(FileIOTest, ReplaceWritesThroughSymbolicLinks) {
  std::string target = file("real/tarn.yaml", "old\n");
  folder("links");
  // Relative targets count from the folder of the link: tarn.yaml leads to hop beside it, and hop
  // to real/tarn.yaml one folder up.
  std::filesystem::create_symlink("../real/tarn.yaml", dir + "/links/hop");
  std::filesystem::create_symlink("hop", dir + "/links/tarn.yaml");
  ASSERT_FALSE(replaceFile(dir + "/links/tarn.yaml", "new\n", 0644).failed());
  // A rename onto the given path would have turned the link into a plain file and left the target
  // old.
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/links/tarn.yaml"));
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_EQ(names(dir + "/real"), std::vector<std::string>{"tarn.yaml"});

  // A dangling link gets its target created.
  std::filesystem::create_symlink(dir + "/real/fresh.yaml", dir + "/links/fresh.yaml");
  ASSERT_FALSE(replaceFile(dir + "/links/fresh.yaml", "made\n", 0644).failed());
  EXPECT_EQ(slurp(dir + "/real/fresh.yaml"), "made\n");
}

TEST_F(FileIOTest, LinkLoopFailsNamingThePath) {
  folder("l");
  std::filesystem::create_symlink("b", dir + "/l/a");
  std::filesystem::create_symlink("a", dir + "/l/b");
  WriteStatus failed = replaceFile(dir + "/l/a", "x", 0644);
  ASSERT_TRUE(failed.failed());
  // The message names the path the caller gave, not the link at which following stopped.
  EXPECT_EQ(failed->error.message(), "open " + dir + "/l/a: too many levels of symbolic links");
}

TEST_F(FileIOTest, FailedWriteLeavesOldFileAndNoTemporaryFile) {
  std::string path = file("tarn.yaml", "old\n");
  // A file-size limit makes the write itself fail part-way.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Just the soft limit is lowered; with the hard limit untouched, an unprivileged process can
  // raise it again.
  small.rlim_cur = 4;
  // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error instead.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  WriteStatus replaced = replaceFile(path, std::string(100, 'x'), 0644);
  WriteStatus created = createFile(dir + "/other.yaml", std::string(100, 'x'), 0644);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(replaced.failed());
  EXPECT_EQ(replaced->step, WriteFailure::Step::write);
  // The error names the file being replaced, although the bytes were going to a temporary one.
  EXPECT_EQ(replaced->error.message(), "write " + path + ": file too large");
  ASSERT_TRUE(created.failed());
  EXPECT_EQ(created->step, WriteFailure::Step::write);
  EXPECT_EQ(slurp(path), "old\n");
  // other.yaml is missing from the list too: createFile removes the file it could not complete.
  EXPECT_EQ(names(dir), std::vector<std::string>{"tarn.yaml"});
}

TEST_F(FileIOTest, ReplaceRefusesAFolder) {
  folder("tarn.yaml");
  WriteStatus failed = replaceFile(dir + "/tarn.yaml", "x", 0644);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->error.message(), "open " + dir + "/tarn.yaml: is a directory");
}

TEST_F(FileIOTest, UnwritableFolderOrFileFailsAtOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  std::string path = file("ro/tarn.yaml", "old\n");
  ::chmod((dir + "/ro").c_str(), 0555);
  // A folder of mode 0555 admits no new entry, so the temporary file cannot be made. That counts
  // as the open step, like a file that cannot be opened.
  WriteStatus failed = replaceFile(path, "new\n", 0644);
  ::chmod((dir + "/ro").c_str(), 0755);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->step, WriteFailure::Step::open);
  EXPECT_EQ(failed->error.message(), "create temporary file in " + dir + "/ro: permission denied");
  EXPECT_EQ(slurp(path), "old\n");

  // The folder would allow a rename, but the file itself says no.
  ::chmod(path.c_str(), 0444);
  failed = replaceFile(path, "new\n", 0644);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->error.message(), "open " + path + ": permission denied");
  EXPECT_EQ(slurp(path), "old\n");
  EXPECT_EQ(names(dir + "/ro"), std::vector<std::string>{"tarn.yaml"});
}

TEST_F(FileIOTest, ReadWholeFileNamesThePath) {
  // The explicit length keeps the zero byte inside the text; a reader that stopped at it would
  // return just "x".
  EXPECT_EQ(*readWholeFile(file("a", std::string("x\0y", 3))), std::string("x\0y", 3));
  Result<std::string> missing = readWholeFile(dir + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + dir + "/none: no such file or directory");
  Result<std::string> folderRead = readWholeFile(folder("f"));
  ASSERT_FALSE(folderRead);
  EXPECT_EQ(folderRead.error().message(), "read " + dir + "/f: is a directory");
}

TEST_F(FileIOTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  const std::string fifo = dir + "/fifo.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "/zero.yaml");
  // The limit is inclusive: a file of exactly maxFileSize bytes is read, one byte more is refused.
  const std::string atCap = file("cap.yaml", std::string(maxFileSize, '#'));
  const std::string pastCap = file("big.yaml", std::string(maxFileSize + 1, '#'));
  // No writer ever opens the FIFO: reading it must not wait for one.
  for (const std::string& path : {fifo, dir + "/zero.yaml"}) {
    Result<std::string> r = readWholeFile(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), "open " + path + ": not a regular file");
  }
  EXPECT_EQ(readWholeFile(atCap).value().size(), maxFileSize);
  Result<std::string> big = readWholeFile(pastCap);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "open " + pastCap + ": larger than 4 MiB");

  // Writing never renames a file over a FIFO or a device.
  WriteStatus failed = replaceFile(fifo, "a: 1\n", 0644);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->error.message(), "open " + fifo + ": not a regular file");
  struct stat st {};
  // lstat looks at the path itself, so a regular file renamed over the FIFO would show here.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace tarn::config
