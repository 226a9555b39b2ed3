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

using test_support::crlf;
using test_support::read_file;
using test_support::write_file;

using e2e::ask_bbs;
using e2e::ask_gateway;
using e2e::complete;
using e2e::not_written;

// One export run of 4 messages for conference 15, alt.test, and what the
// report of it is.
e2e::board alt_board() {
  e2e::board b;
  b.groups = {{"alt.test", 15}};
  b.confs = {{1, "E-Mail"}, {15, "Testing"}};
  b.log = e2e::export_run("10:15 pm 03/14/94", {{15, 4}});
  return b;
}
const std::string alt_report = e2e::report_of({"      1 E-Mail                                      0      0\n",
                                               "     15 alt.test                                    4      0\n"});

// The board moved into the folder `folder` of the scratch directory.
void move_board(const test_support::scratch_dir& dir, const std::string& folder) {
  const auto utf8 = [](const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
  };
  std::filesystem::rename(utf8(dir.file(e2e::board_folder)), utf8(dir.file(folder)));
}

std::string with_separator(std::string path, char separator) {
  std::replace(path.begin(), path.end(), '/', separator);
  std::replace(path.begin(), path.end(), '\\', separator);
  return path;
}

// The board's folder, named `folder` in the directory file, gives the
// board's report; typed in the dialogue, it is taken and written as typed.
void expect_folder_taken(const test_support::scratch_dir& dir, const std::string& folder) {
  const std::string dir_file = crlf(folder + "\n" + folder + "\n");
  write_file(dir.file("conftaly.dir"), dir_file);
  const auto report = e2e::run_conftaly(dir, {"-e1"});
  EXPECT_EQ(e2e::mask_report_date(report.out), alt_report);
  EXPECT_EQ(report.err, "");
  EXPECT_EQ(report.status, 0);

  const auto dialogue = test_support::run(e2e::setup_job(dir, dir_file));
  EXPECT_EQ(dialogue.out, ask_bbs + "\n" + ask_gateway + "\n" + complete);
  EXPECT_EQ(dialogue.err, "");
  EXPECT_EQ(dialogue.status, 0);
  EXPECT_EQ(read_file(dir.file("conftaly.dir")), dir_file);
}

// The board's folder named by its whole path with either separator (on
// Windows with the drive letter of the scratch directory).
TEST(PathsE2e, AbsolutePathsWithEitherSeparator) {
  for (const char separator : {'/', '\\'}) {
    SCOPED_TRACE(std::string("separator ") + separator);
    test_support::scratch_dir dir;
    e2e::write_board(dir, alt_board());
    expect_folder_taken(dir, with_separator(dir.file(e2e::board_folder), separator));
  }
}

// A folder named in Cyrillic, Greek and Chinese, UTF-8 in the directory
// file and in the answers: no single code page holds all three, so the name
// reaches the file system whole or not at all.
TEST(PathsE2e, NamesOutsideAnyCodePage) {
  const std::string folder =
      "\xD0\x94\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB0-\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-\xE6\x9D\xBF";
  test_support::scratch_dir dir;
  e2e::write_board(dir, alt_board());
  move_board(dir, folder);
  expect_folder_taken(dir, folder);
}

#ifdef _WIN32

// The old directory file open in another program, which lets others read it
// but not replace it, as a virus scanner or an editor does; let go after
// `hold_after` of the new file's appearing, or at the end of the test.
class held_file {
 public:
  held_file(const std::string& path, std::chrono::milliseconds hold_after)
      : file(::CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (hold_after.count() > 0) {
      let_go = std::thread([this, path, hold_after] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!test_support::exists(path + ".new") && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(hold_after);
        release();
      });
    }
  }
  ~held_file() {
    if (let_go.joinable()) let_go.join();
    release();
  }
  held_file(const held_file&) = delete;
  held_file& operator=(const held_file&) = delete;
  bool held() const { return file != INVALID_HANDLE_VALUE; }

 private:
  void release() {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  HANDLE file;
  std::thread let_go;
};

#endif

// Held for a moment, the old file is replaced once it is let go; held
// throughout, it stays, with message 17 and the new file taken away.
TEST(PathsE2e, DirectoryFileHeldByAnotherProgram) {
#ifndef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: an open file blocks its replacement on Windows alone";
#else
  const std::string old = crlf("old-bbs\nold-gateway\n");
  const std::string typed = crlf(std::string(e2e::board_folder) + "\n" + e2e::board_folder + "\n");
  for (const bool throughout : {false, true}) {
    SCOPED_TRACE(throughout ? "held throughout" : "held for a moment");
    test_support::scratch_dir dir;
    e2e::write_board(dir, alt_board());
    write_file(dir.file("conftaly.dir"), old);
    test_support::run_result r;
    {
      held_file holder(dir.file("conftaly.dir"),
                       throughout ? std::chrono::milliseconds(0) : std::chrono::milliseconds(150));
      ASSERT_TRUE(holder.held());
      r = test_support::run(e2e::setup_job(dir, typed));
    }
    EXPECT_EQ(r.out, ask_bbs + "\n" + ask_gateway + "\n" + (throughout ? not_written : complete));
    EXPECT_EQ(r.err, throughout ? "conftaly: conftaly.dir: Permission denied\n" : "");
    EXPECT_EQ(r.status, throughout ? 17 : 0);
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), throughout ? old : typed);
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.dir.new")));
  }
#endif
}

}  // namespace
