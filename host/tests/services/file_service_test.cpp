/*
 * Runs FileService on a real directory tree to see what it reaches, what it refuses and what its
 * operations leave on disk. The fixture builds a linked home with links that lead out of the
 * application directories, stay inside them or loop, and takes the scope from the compiled-in
 * grant. Tests act through files() and check the result with plain standard library calls, so an
 * error in the service cannot hide itself. The temporary directory is new for each test, so tests
 * may delete what they like.
 */
#include "services/file_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "core/grant.h"
#include "temp_dir.h"

namespace tallyfern {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads past the service on purpose. A missing file gives an empty string, so compare with text
// that is not empty.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Lists one level only, by bare name. Links appear under their own names and are not followed.
std::set<fs::path> listing(const fs::path& dir) {
  std::set<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The application directories of a home that is itself a symlink, as on
// systems with /home linked elsewhere, plus a private file of the user's
// beside them.
class FileServiceTest : public ::testing::Test {
 protected:
  // Builds the tree in dependency order: the home link first, since the paths in dirs_ lead
  // through it, then the directories, then the files and links inside them.
  FileServiceTest() {
    fs::create_directories(tmp_.path() / "real");
    fs::create_directory_symlink(tmp_.path() / "real", home_);
    // data and local_data are the same directory and log lies inside it, so one path can belong to
    // the scope in more than one way.
    dirs_ = AppDirs{
        .config = home_ / ".config/com.tallyfern.app",
        .data = home_ / ".local/share/com.tallyfern.app",
        .local_data = home_ / ".local/share/com.tallyfern.app",
        .cache = home_ / ".cache/com.tallyfern.app",
        .log = home_ / ".local/share/com.tallyfern.app/logs",
    };
    fs::create_directories(data() / "sub");
    fs::create_directories(outside_);
    std::ofstream(outside_ / "secret.txt") << "secret";
    std::ofstream(data() / "sub/inner.txt") << "inner";
    // "escape" and "secret_link" lead to the private directory, which is in the home but outside
    // the scope. "inner" leads to "sub" and stays inside, and "loop" points to itself, so it
    // cannot be resolved.
    fs::create_directory_symlink(outside_, data() / "escape");
    fs::create_symlink(outside_ / "secret.txt", data() / "secret_link");
    fs::create_directory_symlink("sub", data() / "inner");
    fs::create_symlink("loop", data() / "loop");
    fs::create_directories(home_ / ".local/share/com.tallyfern.app.evil");

    auto grant = Grant::compiled_in();
    EXPECT_TRUE(grant.ok());
    // The service is optional because its scope can be worked out only after dirs_ is filled in
    // here.
    files_.emplace(grant.value().file_scope(dirs_));
  }

  const fs::path& data() const { return dirs_.data; }
  const FileService& files() const { return *files_; }

  // Must stay ahead of home_ and outside_: members are initialized in this order, and both start
  // from its path.
  testing::TempDir tmp_;
  const fs::path home_ = tmp_.path() / "home";
  const fs::path outside_ = tmp_.path() / "real/private";
  AppDirs dirs_;
  std::optional<FileService> files_;
};

TEST_F(FileServiceTest, RefusesPathsThatLeadOutOfTheScopeAndTouchesNothing) {
  // The third path climbs from com.tallyfern.app over share and .local to the home and from there
  // names the real secret.txt, so only the scope check stands in the way of reading it.
  const fs::path refused[] = {
      "/etc/passwd",
      "relative/inside.txt",
      data() / "../../../private/secret.txt",
      data() / "escape/secret.txt",
      data() / "escape",
      data() / "secret_link",
      data() / "loop",
      // ".." after a directory that does not exist, then out or through a symlink.
      data() / "missing/../../../../private/new.txt",
      data() / "missing/../escape/new.txt",
      // A sibling whose name merely starts with the data directory's name.
      home_ / ".local/share/com.tallyfern.app.evil/new.txt",
  };
  const auto before = listing(outside_);
  const Bytes bytes = {'x'};
  for (const fs::path& path : refused) {
    // The message repeats the path as the caller wrote it, not the resolved one.
    const std::string expected = "forbidden path: " + path.string();
    auto exists = files().exists(path);
    auto read = files().read_file(path);
    auto stat = files().stat(path);
    // rename and copy_file get the refused path once as source and once as target, because
    // checking only one end would let a file be moved out or brought in.
    Status results[] = {files().write_file(path, bytes),
                        files().mkdir(path),
                        files().remove(path, true),
                        files().rename(path, data() / "moved"),
                        files().rename(data() / "sub/inner.txt", path),
                        files().copy_file(path, data() / "copied"),
                        files().copy_file(data() / "sub/inner.txt", path)};
    EXPECT_EQ(exists.ok() ? "" : exists.error(), expected);
    EXPECT_EQ(read.ok() ? "" : read.error(), expected);
    EXPECT_EQ(stat.ok() ? "" : stat.error(), expected);
    for (const Status& result : results) EXPECT_EQ(result.ok() ? "" : result.error(), expected);
  }
  // Links, names and contents must be as before, which shows that the checks come before any
  // change to the disk.
  EXPECT_EQ(listing(outside_), before);
  EXPECT_EQ(slurp(outside_ / "secret.txt"), "secret");
  EXPECT_EQ(slurp(data() / "sub/inner.txt"), "inner");
  EXPECT_FALSE(fs::exists(home_ / ".local/share/com.tallyfern.app.evil/new.txt"));
  EXPECT_FALSE(fs::exists(data() / "copied"));
}

TEST_F(FileServiceTest, CopiesAFileOverAnotherAndTellsItsSizeAndAge) {
  // The fixed seed gives the same 200000 bytes on each run, and random content would reveal blocks
  // that were lost or swapped.
  Bytes bytes(200000);
  std::mt19937 random(11);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  ASSERT_TRUE(files().write_file(data() / "tallyfern.before_import.db", bytes).ok());
  // The target exists with other, shorter content, so the copy has to replace it.
  ASSERT_TRUE(files().write_file(data() / "pending_import.db", Bytes{'o', 'l', 'd'}).ok());

  ASSERT_TRUE(files().copy_file(data() / "tallyfern.before_import.db", data() / "pending_import.db").ok());
  EXPECT_TRUE(files().read_file(data() / "pending_import.db").value() == bytes);
  EXPECT_TRUE(files().read_file(data() / "tallyfern.before_import.db").value() == bytes) << "the source stays";

  auto copied = files().stat(data() / "pending_import.db");
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_TRUE(copied.value().is_file);
  EXPECT_FALSE(copied.value().is_directory);
  EXPECT_EQ(copied.value().size, bytes.size());
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // modified_ms counts milliseconds since the Unix epoch. A minute of tolerance is ample for a
  // file just written and still catches a value in seconds.
  EXPECT_NEAR(static_cast<double>(copied.value().modified_ms), static_cast<double>(now), 60000.0);
  auto directory = files().stat(data() / "sub");
  ASSERT_TRUE(directory.ok()) << directory.error();
  EXPECT_TRUE(directory.value().is_directory);

  // A directory is no file to copy, and a missing file fails with the system's word.
  EXPECT_FALSE(files().copy_file(data() / "sub", data() / "sub-copy").ok());
  // The target exists here: a copy that emptied it before opening the source would lose its
  // content.
  auto missing = files().copy_file(data() / "absent.db", data() / "pending_import.db");
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(files().read_file(data() / "pending_import.db").value() == bytes) << "a failed copy changes nothing";
  auto absent = files().stat(data() / "absent.db");
  EXPECT_EQ(absent.ok() ? "" : absent.error(),
            "failed to stat " + (data() / "absent.db").string() + ": No such file or directory");
  // Names the whole directory, so a stray "sub-copy" or temporary file from the copies above would
  // show.
  EXPECT_EQ(listing(data()), (std::set<fs::path>{"tallyfern.before_import.db", "pending_import.db", "sub", "escape",
                                                 "secret_link", "inner", "loop"}));
}

TEST_F(FileServiceTest, WritesAMultiMegabyteFileAtomicallyAndReadsBackEveryByte) {
  // 3 << 20 is 3145728 bytes, more than a single small buffer would hold.
  Bytes bytes(3 << 20);
  std::mt19937 random(7);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  const fs::path file = data() / "export.db";
  // The short first version makes the second write replace a file instead of creating one.
  ASSERT_TRUE(files().write_file(file, Bytes{1, 2, 3}).ok());
  ASSERT_TRUE(files().write_file(file, bytes).ok());

  auto read = files().read_file(file);
  ASSERT_TRUE(read.ok()) << read.error();
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
  EXPECT_TRUE(read.value() == bytes);
  // No temporary file is left beside it.
  EXPECT_EQ(listing(data()), (std::set<fs::path>{"export.db", "sub", "escape", "secret_link", "inner", "loop"}));
}

TEST_F(FileServiceTest, ReachesEveryScopeDirectoryThroughTheLinkedHomeAndSymlinksThatStayInside) {
  EXPECT_TRUE(files().exists(data()).value());
  // A missing file inside the scope is an answer of false, not an error; errors are for paths that
  // are refused.
  EXPECT_FALSE(files().exists(data() / "absent.txt").value());
  EXPECT_TRUE(files().exists(data() / "inner/inner.txt").value());
  // The path goes through the link to "sub", back up to the data directory and down again, so it
  // stays in the scope at each step.
  auto inner = files().read_file(data() / "inner/../sub/./inner.txt");
  ASSERT_TRUE(inner.ok()) << inner.error();
  EXPECT_EQ(std::string(inner.value().begin(), inner.value().end()), "inner");

  // The second entry needs its missing parents created as well, and the third lies inside the data
  // directory.
  for (const fs::path& dir : {dirs_.config, dirs_.cache / "a/b", dirs_.log}) {
    ASSERT_TRUE(files().mkdir(dir).ok()) << dir;
    EXPECT_TRUE(files().mkdir(dir).ok()) << "an existing directory is fine";
    EXPECT_TRUE(fs::is_directory(dir));
    ASSERT_TRUE(files().write_file(dir / "f", Bytes{'1'}).ok()) << dir;
  }
}

TEST_F(FileServiceTest, RenamesOverAnExistingFileAndRemovesFilesAndDirectories) {
  ASSERT_TRUE(files().write_file(data() / "pending_import.db", Bytes{'n'}).ok());
  ASSERT_TRUE(files().write_file(data() / "tallyfern.db", Bytes{'o'}).ok());
  ASSERT_TRUE(files().rename(data() / "pending_import.db", data() / "tallyfern.db").ok());
  EXPECT_EQ(slurp(data() / "tallyfern.db"), "n");
  EXPECT_FALSE(fs::exists(data() / "pending_import.db"));

  ASSERT_TRUE(files().remove(data() / "tallyfern.db").ok());
  EXPECT_FALSE(fs::exists(data() / "tallyfern.db"));
  // Removing what is already gone is an error that carries the system's own text.
  auto missing = files().remove(data() / "tallyfern.db");
  EXPECT_EQ(missing.ok() ? "" : missing.error(),
            "failed to remove " + (data() / "tallyfern.db").string() + ": No such file or directory");

  // A symlink is removed itself, never what it points to.
  ASSERT_TRUE(files().remove(data() / "inner").ok());
  EXPECT_TRUE(fs::exists(data() / "sub/inner.txt"));

  // Without the recursive flag a directory that has content stays whole.
  EXPECT_FALSE(files().remove(data() / "sub").ok()) << "a directory with files needs recursive";
  EXPECT_TRUE(fs::exists(data() / "sub/inner.txt"));
  ASSERT_TRUE(files().remove(data() / "sub", true).ok());
  EXPECT_FALSE(fs::exists(data() / "sub"));
}

TEST_F(FileServiceTest, NeverRemovesOrMovesAScopeDirectoryHoweverItsPathIsSpelled) {
  fs::create_directories(dirs_.log);
  fs::create_directories(dirs_.config);
  // Apart from the last row, these are spellings of the data or log directory itself. "inner/.."
  // goes through a link and still ends at the data directory. The last one leads to .config, above
  // the scope.
  const fs::path refused[] = {
      data(),
      data() / "",
      data() / ".",
      data() / "logs/..",
      data() / "sub/..",
      data() / "sub/../.",
      data() / "inner/..",
      dirs_.log,
      dirs_.log / ".",
      dirs_.config / "..",
  };
  for (const fs::path& path : refused) {
    const std::string expected = "forbidden path: " + path.string();
    // The rename target is inside the scope, so the refusal can come only from the source.
    Status results[] = {files().remove(path, true), files().remove(path), files().rename(path, data() / "moved")};
    for (const Status& result : results) EXPECT_EQ(result.ok() ? "" : result.error(), expected);
  }
  EXPECT_EQ(slurp(data() / "sub/inner.txt"), "inner");
  EXPECT_TRUE(fs::is_directory(dirs_.log));
  EXPECT_TRUE(fs::is_directory(dirs_.config));

  // Below a scope directory, ".." and "." still name what they lead to.
  fs::create_directories(data() / "sub/deeper");
  // "sub/deeper/.." means "sub", which lies below the data directory and may go with all its
  // content. Refusing each path that ends in ".." would be too strict.
  ASSERT_TRUE(files().remove(data() / "sub/deeper/..", true).ok());
  EXPECT_FALSE(fs::exists(data() / "sub"));
  EXPECT_TRUE(fs::is_directory(data()));
}

}  // namespace
}  // namespace tallyfern
