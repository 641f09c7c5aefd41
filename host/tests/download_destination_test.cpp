/*
 * Pins down where a download lands and how that place is shown: the directory, a name that is
 * neither hidden nor a path, a free name beside earlier downloads, and the short form of the
 * result.
 */
#include "core/download_destination.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "services/temp_dir.h"

namespace tallyfern {
namespace {

TEST(DownloadDestination, GoesToTheDesktopsDownloadsDirectoryElseToDownloadsInTheHome) {
  EXPECT_EQ(downloads_directory("/home/u/Téléchargements", "/home/u"), "/home/u/Téléchargements");
  EXPECT_EQ(downloads_directory(nullptr, "/home/u"), "/home/u/Downloads");
  EXPECT_EQ(downloads_directory("", "/home/u"), "/home/u/Downloads");
}

TEST(DownloadDestination, SavesUnderAVisibleNameThatCannotClimbOutOfTheDirectory) {
  // What follows the last slash counts, then its leading dots go: "../../.profile" gives
  // ".profile" and then "profile". When nothing is left, as for "folder/" or "...", the name is
  // "download".
  const std::pair<std::string_view, std::string> cases[] = {
      {"tallyfern-export.db", "tallyfern-export.db"},
      {".bashrc", "bashrc"},
      {"..hidden.db", "hidden.db"},
      {"../../.profile", "profile"},
      {"/etc/passwd", "passwd"},
      {".", "download"},
      {"..", "download"},
      {"...", "download"},
      {"folder/", "download"},
      {"", "download"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(visible_download_name(suggested), expected) << suggested;
}

TEST(DownloadDestination, NeverOverwritesAnEarlierDownload) {
  testing::TempDir tmp;
  EXPECT_EQ(free_destination(tmp.path(), "report.csv"), tmp.path() / "report.csv");
  std::ofstream(tmp.path() / "report.csv") << "a";
  // With the plain name and "(1)" both taken, the count moves on to 2 and stays in front of the
  // extension.
  std::ofstream(tmp.path() / "report (1).csv") << "b";
  EXPECT_EQ(free_destination(tmp.path(), "report.csv"), tmp.path() / "report (2).csv");
}

TEST(DownloadDestination, ShowsAPathInTheHomeWithATilde) {
  // The home matches by whole path components, so /home/user2 is not inside /home/u. The home
  // itself and an empty home leave the path as it is.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/home/u/Downloads/tallyfern.sqlite3", "/home/u", "~/Downloads/tallyfern.sqlite3"},
      {"/home/u/Downloads/tallyfern (1).sqlite3", "/home/u/", "~/Downloads/tallyfern (1).sqlite3"},
      {"/home/user2/Downloads/x.db", "/home/u", "/home/user2/Downloads/x.db"},
      {"/srv/share/x.db", "/home/u", "/srv/share/x.db"},
      {"/home/u", "/home/u", "/home/u"},
      {"/x.db", "", "/x.db"},
  };
  for (const auto& [path, home, shown] : cases) EXPECT_EQ(shown_path(path, home), shown) << path << " in " << home;
}

}  // namespace
}  // namespace tallyfern
