// A directory that lets a run write its files but not replace them: a
// read-only one whose files are writable, and a sticky one whose files
// belong to another user.  The files are written in place there, the
// history still only once the report is delivered.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "board.h"
#include "hamboard.h"

namespace {

using test_support::le32;
using test_support::read_file;
using test_support::run_result;
using test_support::run_spec;
using test_support::scratch_dir;
using test_support::write_file;

// Bytes after the history's four, which every store keeps.
const std::string hist_tail = "kept";
// A list file longer than the one the run writes, which must not show
// through after it.
const std::string long_cfg = e2e::ham_cfg + test_support::crlf("left over from a bigger board\n");

struct dir_case {
  const char* name;
  mode_t dir_mode;
};
const std::vector<dir_case> dir_cases = {{"read-only directory", 0555}, {"sticky directory", 01777}};

// The ham board with its history and list file this test's user's (root's),
// mode 0666, the lock file 0644, in a directory of `mode`.
void write_shared_board(const scratch_dir& dir, mode_t mode) {
  e2e::write_board(dir, e2e::ham_board(e2e::runs_log, le32(e2e::t20) + hist_tail));
  write_file(dir.file("conftaly.cfg"), long_cfg, 0666);
  write_file(dir.file("conftaly.lck"), "", 0644);
#ifndef _WIN32
  ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
#else
  (void)mode;
#endif
}

run_spec as_other_user(const scratch_dir& dir, const char* program, std::vector<std::string> args) {
  run_spec job;
  job.program = test_support::build_path(program);
  job.args = std::move(args);
  job.cwd = dir.path();
  job.unprivileged = true;
  return job;
}

bool can_run_as_other_user() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0 && test_support::permissions_bind();
#endif
}

#define SKIP_UNLESS_OTHER_USER()                                                                                   \
  if (!can_run_as_other_user())                                                                                    \
  GTEST_SKIP() << "NOTE: not run here: needs root, to run the programs as another user in a directory it may not " \
                  "change"

// The report as another user: the list file and the history written over,
// the history's further bytes kept, nothing left beside them.  A report
// that cannot be delivered leaves the history as it was: written in place,
// it is written only after the report.
TEST(InPlaceE2e, ReportWritesInPlace) {
  SKIP_UNLESS_OTHER_USER();
  for (const dir_case& c : dir_cases) {
    for (const bool delivered : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (delivered ? "" : ", output full"));
      scratch_dir dir;
      write_shared_board(dir, c.dir_mode);
      run_spec job = as_other_user(dir, "conftaly", {"-e1"});
      if (!delivered) job.stdout_mode = run_spec::out_mode::dev_full;
      const run_result r = test_support::run(job);
      if (delivered) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::mask_report_date(r.out), e2e::ham_report());
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 14);
        EXPECT_EQ(r.err, "Couldn't write the report\n");
      }
      EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(delivered ? e2e::t2 : e2e::t20) + hist_tail);
      EXPECT_EQ(read_file(dir.file("conftaly.cfg")), e2e::ham_cfg);
      EXPECT_FALSE(test_support::exists(dir.file("conftaly.his.new")));
      EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg.new")));
    }
  }
}

// talydate stores its date the same way.
TEST(InPlaceE2e, TalydateWritesInPlace) {
  SKIP_UNLESS_OTHER_USER();
  for (const dir_case& c : dir_cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_shared_board(dir, c.dir_mode);
    const run_result r = test_support::run(as_other_user(dir, "talydate", {"01-15-05"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Stored time is: Sat Jan 15 00:00:00 2005\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(e2e::utc(2005, 1, 15, 0, 0)) + hist_tail);
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.his.new")));
  }
}

}  // namespace
