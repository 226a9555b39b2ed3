// Paths as a sysop types them: absolute, with "\" or "/", a drive letter on
// Windows, and names outside any one code page; and, on Windows, the
// directory file replaced while another program holds the old one open.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board.h"

namespace {

using testsupport::crlf;
using testsupport::readfile;
using testsupport::writefile;

using e2e::askbbs;
using e2e::askgateway;
using e2e::complete;
using e2e::notwritten;

// One export run of 4 messages for conference 15, alt.test, and what the
// report of it is.
e2e::board altboard() {
  e2e::board b;
  b.groups = {{"alt.test", 15}};
  b.confs = {{1, "E-Mail"}, {15, "Testing"}};
  b.log = e2e::exportrun("10:15 pm 03/14/94", {{15, 4}});
  return b;
}
const std::string altreport = e2e::reportof({"      1 E-Mail                                      0      0\n",
                                             "     15 alt.test                                    4      0\n"});

// The board moved into the folder `folder` of the scratch directory.
void moveboard(const testsupport::scratchdir& dir, const std::string& folder) {
  const auto utf8 = [](const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
  };
  std::filesystem::rename(utf8(dir.file(e2e::boardfolder)), utf8(dir.file(folder)));
}

std::string withseparator(std::string path, char separator) {
  std::replace(path.begin(), path.end(), '/', separator);
  std::replace(path.begin(), path.end(), '\\', separator);
  return path;
}

// The board's folder, named `folder` in the directory file, gives the
// board's report; typed in the dialogue, it is taken and written as typed.
void expectfoldertaken(const testsupport::scratchdir& dir, const std::string& folder) {
  const std::string dirfile = crlf(folder + "\n" + folder + "\n");
  writefile(dir.file("conftaly.dir"), dirfile);
  const auto report = e2e::runconftaly(dir, {"-e1"});
  EXPECT_EQ(e2e::maskreportdate(report.out), altreport);
  EXPECT_EQ(report.err, "");
  EXPECT_EQ(report.status, 0);

  const auto dialogue = testsupport::run(e2e::setupjob(dir, dirfile));
  EXPECT_EQ(dialogue.out, askbbs + "\n" + askgateway + "\n" + complete);
  EXPECT_EQ(dialogue.err, "");
  EXPECT_EQ(dialogue.status, 0);
  EXPECT_EQ(readfile(dir.file("conftaly.dir")), dirfile);
}

// The board's folder named by its whole path with either separator (on
// Windows with the drive letter of the scratch directory).
TEST(PathsE2e, AbsolutePathsWithEitherSeparator) {
  for (const char separator : {'/', '\\'}) {
    SCOPED_TRACE(std::string("separator ") + separator);
    testsupport::scratchdir dir;
    e2e::writeboard(dir, altboard());
    expectfoldertaken(dir, withseparator(dir.file(e2e::boardfolder), separator));
  }
}

// A folder named in Cyrillic, Greek and Chinese, UTF-8 in the directory
// file and in the answers: no single code page holds all three, so the name
// reaches the file system whole or not at all.
TEST(PathsE2e, NamesOutsideAnyCodePage) {
  const std::string folder =
      "\xD0\x94\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB0-\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-\xE6\x9D\xBF";
  testsupport::scratchdir dir;
  e2e::writeboard(dir, altboard());
  moveboard(dir, folder);
  expectfoldertaken(dir, folder);
}

#ifdef _WIN32

// The old directory file open in another program, which lets others read it
// but not replace it, as a virus scanner or an editor does; let go after
// `holdafter` of the new file's appearing, or at the end of the test.
class heldfile {
 public:
  heldfile(const std::string& path, std::chrono::milliseconds holdafter)
      : file(::CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (holdafter.count() > 0) {
      letgo = std::thread([this, path, holdafter] {
        const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!testsupport::exists(path + ".new") && std::chrono::steady_clock::now() < giveup) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(holdafter);
        release();
      });
    }
  }
  ~heldfile() {
    if (letgo.joinable()) letgo.join();
    release();
  }
  heldfile(const heldfile&) = delete;
  heldfile& operator=(const heldfile&) = delete;
  bool held() const { return file != INVALID_HANDLE_VALUE; }

 private:
  void release() {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  HANDLE file;
  std::thread letgo;
};

#endif

// Held for a moment, the old file is replaced once it is let go; held
// throughout, it stays, with message 17 and the new file taken away.
TEST(PathsE2e, DirectoryFileHeldByAnotherProgram) {
#ifndef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: an open file blocks its replacement on Windows alone";
#else
  const std::string old = crlf("old-bbs\nold-gateway\n");
  const std::string typed = crlf(std::string(e2e::boardfolder) + "\n" + e2e::boardfolder + "\n");
  for (const bool throughout : {false, true}) {
    SCOPED_TRACE(throughout ? "held throughout" : "held for a moment");
    testsupport::scratchdir dir;
    e2e::writeboard(dir, altboard());
    writefile(dir.file("conftaly.dir"), old);
    testsupport::runresult r;
    {
      heldfile holder(dir.file("conftaly.dir"),
                      throughout ? std::chrono::milliseconds(0) : std::chrono::milliseconds(150));
      ASSERT_TRUE(holder.held());
      r = testsupport::run(e2e::setupjob(dir, typed));
    }
    EXPECT_EQ(r.out, askbbs + "\n" + askgateway + "\n" + (throughout ? notwritten : complete));
    EXPECT_EQ(r.err, throughout ? "conftaly: conftaly.dir: Permission denied\n" : "");
    EXPECT_EQ(r.status, throughout ? 17 : 0);
    EXPECT_EQ(readfile(dir.file("conftaly.dir")), throughout ? old : typed);
    EXPECT_FALSE(testsupport::exists(dir.file("conftaly.dir.new")));
  }
#endif
}

}  // namespace
