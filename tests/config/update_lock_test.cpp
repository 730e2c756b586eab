/*
 * Takes update locks on files in a scratch folder and checks where the lock file appears, which
 * mode it gets and when a second take is refused. The tests depend on the lock object's lifetime:
 * a held result keeps others out until its scope ends.
 */
#include "config/update_lock.h"

#include <sys/stat.h>

#include "fixture.h"

namespace tarn::config {
namespace {

using testing::ConfigTest;
using UpdateLockTest = ConfigTest;

using std::chrono::milliseconds;

TEST_F(UpdateLockTest, OneHolderAtATimeAndNoLockFileAfterwards) {
  std::string path = file("tarn.yaml", "a: 1\n");
  ::chmod(path.c_str(), 0600);
  {
    // The file's 0600 wins over the 0644 passed here. The enclosing block ends this lock's life
    // before the folder is listed below.
    Result<UpdateLock> held = UpdateLock::take(path, 0644, milliseconds(0));
    ASSERT_TRUE(held);
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/.tarn.yaml.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the lock file shows no more than the file";

    Result<UpdateLock> second = UpdateLock::take(path, 0644, milliseconds(30));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "lock " + dir + "/.tarn.yaml.lock: still held by another process");
  }
  EXPECT_EQ(names(dir), std::vector<std::string>{"tarn.yaml"});
  EXPECT_TRUE(UpdateLock::take(path, 0644, milliseconds(0)));
}

TEST_F(UpdateLockTest, LinkedFileIsLockedBesideItsTarget) {
  std::string target = file("real/tarn.yaml", "a: 1\n");
  folder("links");
  std::filesystem::create_symlink(target, dir + "/links/tarn.yaml");
  Result<UpdateLock> viaLink = UpdateLock::take(dir + "/links/tarn.yaml", 0644, milliseconds(0));
  ASSERT_TRUE(viaLink);
  EXPECT_TRUE(std::filesystem::exists(dir + "/real/.tarn.yaml.lock"));
  // Link and target must contend for one lock, so taking the real path fails while viaLink is
  // alive.
  EXPECT_FALSE(UpdateLock::take(target, 0644, milliseconds(0)));
}

TEST_F(UpdateLockTest, FolderThatRefusesFilesNeedsNoLock) {
  // A missing folder cannot receive the update either; the write says why.
  EXPECT_TRUE(UpdateLock::take(dir + "/missing/tarn.yaml", 0644, milliseconds(0)));
  // Success here comes without creating the missing folder.
  EXPECT_EQ(names(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarn::config
