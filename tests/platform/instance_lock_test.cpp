// The single-instance lock: one holder per name, released by closing or by
// the holder's death, and names that never become paths.
#include "platform/win32/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/sha256.h"
#include "support/sandbox.h"
#include "win32_sandbox.h"

namespace {

namespace fs = std::filesystem;

// Checks named semaphores used as a single-instance lock. CreateSemaphoreA takes a lock file in a
// configured folder, GetLastError tells the first holder from a later one, and CloseHandle gives
// the lock up. The file is named by the SHA-256 of the semaphore's name, so the digest is tested
// first against known values. The folder setting is shared by the process, so the tests point it
// at a folder of their own and set it back afterwards.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length needs a second block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure prints the length, because one of the inputs is a million bytes long.
  for (const auto& c : cases) EXPECT_EQ(win32::Sha256Hex(c.in), c.hex) << c.in.size();
}

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = box.root() + "/locks";
    fs::create_directories(folder);
    // The mode is replaced outright, so the folder is private to its owner whatever the umask made
    // of it.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    win32::InstanceLockFolderSet(folder);
  }
  // The setting outlives the fixture, so it is set back here, before the sandbox member is
  // destroyed.
  void TearDown() override { win32::InstanceLockFolderSet(""); }

  // Builds the expected path on its own, from the digest of the exact bytes of the name, so the
  // tests can find or plant a lock file.
  std::string LockPath(const std::string& name) const {
    return folder + "/adv-" + win32::Sha256Hex(name) + ".lock";
  }

  advtest::Sandbox box;
  std::string folder;
};

TEST_F(InstanceLockTest, ASecondHolderOfTheNameIsToldItExists) {
  const std::size_t before = win32::HandleLiveCount();
  // A leftover error code shows that a successful creation sets ERROR_SUCCESS itself. Callers rely
  // on that, since the error code is what marks a second instance.
  SetLastError(99);
  HANDLE first = CreateSemaphoreA(nullptr, 0, 1, "Demo");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Another open file description, as a second process would have.
  HANDLE second = CreateSemaphoreA(nullptr, 0, 1, "Demo");
  // The later caller still gets a real handle, which it has to close; only the error code says
  // that the name is taken.
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(second));
  // Closing the refused handle does not release the holder's lock.
  HANDLE third = CreateSemaphoreA(nullptr, 0, 1, "Demo");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(third));

  EXPECT_TRUE(CloseHandle(first));
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE again = CreateSemaphoreA(nullptr, 0, 1, "Demo");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(again));
  // Back at the starting count, so the handles of the refused attempts were given up as well.
  EXPECT_EQ(win32::HandleLiveCount(), before);
}

TEST_F(InstanceLockTest, TheLockFileIsNamedByTheHashAndPrivate) {
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "Demo");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(win32test::Listing(folder), "adv-" + win32::Sha256Hex("Demo") + ".lock");
  struct stat st;
  // lstat does not follow links, so a symbolic link in this place would fail the regular-file
  // check.
  ASSERT_EQ(::lstat(LockPath("Demo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CloseHandle(h);
  EXPECT_TRUE(win32test::RealExists(LockPath("Demo")));  // left for the next start, never raced over
}

TEST_F(InstanceLockTest, NamesNeverBecomePaths) {
  const fs::path parent = fs::path(folder).parent_path();
  // The parent folder is listed before and after, so a name that climbed out of the lock folder
  // would show up.
  const std::string before = win32test::Listing(parent.string());
  // Parent steps, separators, an absolute path, a name far too long for a file name, and CP932
  // text whose second bytes equal a backslash.
  const std::string names[] = {"../../evil", "a/b", "..", "/etc/passwd", std::string(5000, 'n'),
                               "\x95\x5C\x95\x5C"};  // 表表: trail bytes that are backslashes
  for (const std::string& name : names) {
    HANDLE h = CreateSemaphoreA(nullptr, 0, 1, name.c_str());
    ASSERT_NE(h, nullptr) << name.substr(0, 40);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(win32test::RealExists(LockPath(name)));
    CloseHandle(h);
  }
  EXPECT_EQ(win32test::Listing(parent.string()), before);
  // Six names leave six files: closing keeps the file, and no two names share one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6);
}

TEST_F(InstanceLockTest, NamesKeepTheirCase) {
  HANDLE a = CreateSemaphoreA(nullptr, 0, 1, "Demo");
  HANDLE b = CreateSemaphoreA(nullptr, 0, 1, "DEMO");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // This is the result of the second call. If case were ignored, it would be ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(InstanceLockTest, AHolderThatDiesReleasesTheLock) {
  // The child holds the lock as a running game would, with nothing but
  // open and flock, and is then killed without closing anything.
  const std::string path = LockPath("Crash");
  // The pipe tells the parent when the child has tried for the lock; without it the parent could
  // get there first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    // _exit ends the child without running the exit handlers it inherited from the test program.
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // Blocks until the child reports. The parent has closed its own write end, so a child that dies
  // early gives a read of 0 instead of a hang.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(ok, '1');
  HANDLE refused = CreateSemaphoreA(nullptr, 0, 1, "Crash");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(refused);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The signal alone is not enough: the kernel drops the lock as the process ends, so the child is
  // waited for before the name is tried again.
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "Crash");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);
}

TEST_F(InstanceLockTest, ALinkOrFolderInPlaceOfTheLockFileIsRefused) {
  const std::string target = box.root() + "/target";
  advtest::Sandbox::writeReal(target, "keep");
  fs::create_symlink(target, LockPath("Linked"));
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "Linked"), nullptr);
  // The file behind the link must be neither truncated nor written.
  EXPECT_EQ(advtest::Sandbox::readReal(target), "keep");
  fs::create_directory(LockPath("Folder"));
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "Folder"), nullptr);
  // At least one line for each of the two refusals. It is a lower bound because this fixture does
  // not clear the log itself.
  EXPECT_GE(win32test::LogCount("single-instance lock"), 2);
}

TEST_F(InstanceLockTest, AMissingLockFolderIsRefused) {
  win32::InstanceLockFolderSet(box.root() + "/nowhere");
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "Demo"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused call must not create the missing folder either.
  EXPECT_FALSE(win32test::RealExists(box.root() + "/nowhere"));
}

TEST_F(InstanceLockTest, UnnamedObjectsAndBadCounts) {
  HANDLE a = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  // A null name and an empty one both mean an unnamed object, so the two do not collide and no
  // lock file appears.
  HANDLE b = CreateSemaphoreA(nullptr, 0, 1, "");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_EQ(win32test::Listing(folder), "");
  // A maximum of 0, a negative initial count, and an initial count above the maximum.
  for (const auto& [initial, maximum] : {std::pair{0, 0}, std::pair{-1, 1}, std::pair{2, 1}}) {
    EXPECT_EQ(CreateSemaphoreA(nullptr, initial, maximum, "Demo"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(InstanceLockConfig, OsInitAppliesTheConfiguredFolder) {
  // The process id keeps test programs running side by side out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("adv-lockcfg-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    win32::OsConfig config;
    config.lockFolder = folder.string();
    // The folder reaches the lock through the sandbox's config alone; nothing here calls
    // InstanceLockFolderSet before the semaphore is made.
    advtest::Sandbox box(config);
    HANDLE h = CreateSemaphoreA(nullptr, 0, 1, "Configured");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(win32test::RealExists((folder / ("adv-" + win32::Sha256Hex("Configured") + ".lock")).string()));
    CloseHandle(h);
  }
  // The inner block has ended, so the sandbox is gone before the setting is changed and the folder
  // removed.
  win32::InstanceLockFolderSet("");
  fs::remove_all(folder);
}

}  // namespace
