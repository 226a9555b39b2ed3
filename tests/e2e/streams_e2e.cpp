// Programs started without some of their standard streams, as a shell's
// 1>&- or a careless service starts them: no file the run opens may take
// the place of a missing stream, so that nothing printed ever lands in the
// lock file, the ledger or a page, and a report that could not be printed
// ends as any failed output does.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

const std::string ledger_head = "from,to,number,conference,exported,imported\r\n";

struct closed_case {
  const char* name;
  std::vector<int> closed;
};

const std::vector<closed_case> closed_cases = {
    {"input", {0}}, {"output", {1}}, {"error", {2}}, {"all three", {0, 1, 2}}};

bool output_closed(const closed_case& c) { return std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end(); }
bool error_closed(const closed_case& c) { return std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end(); }

run_spec job_in(const scratch_dir& dir, const char* program, std::vector<std::string> args) {
  run_spec job;
  job.program = test_support::build_path(program);
  job.args = std::move(args);
  job.cwd = dir.path();
  return job;
}

// The files of a run's directory that a report run writes.
struct run_files {
  std::string history;
  std::string ledger;
  bool operator==(const run_files&) const = default;
};

run_files files_of(const scratch_dir& dir) {
  return {read_file(dir.file("conftaly.his")), read_file(dir.file("conftaly.csv"))};
}

// A board whose ledger holds its header only, as a -t run left it that
// found nothing to add.
void write_report_board(const scratch_dir& dir) {
  e2e::write_board(dir, e2e::ham_board());
  test_support::write_file(dir.file("conftaly.csv"), ledger_head);
}

// A report run goes as it goes with every stream there, but for what goes
// to the streams it lacks; without standard output it fails as a report
// that could not be written does, and touches neither history nor ledger.
TEST(StreamsE2e, ReportWithoutAStream) {
  for (const bool ledger : {false, true}) {
    std::vector<std::string> args = {"-e1"};
    if (ledger) args.push_back("-t");
    // The same run with every stream there.
    scratch_dir plain_dir;
    write_report_board(plain_dir);
    const run_result plain = test_support::run(job_in(plain_dir, "conftaly", args));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const run_files delivered = files_of(plain_dir);

    for (const closed_case& c : closed_cases) {
      SCOPED_TRACE(std::string(c.name) + (ledger ? " closed, with -t" : " closed"));
      scratch_dir dir;
      write_report_board(dir);
      const run_files before = files_of(dir);
      run_spec job = job_in(dir, "conftaly", args);
      job.closed_streams = c.closed;
      const run_result r = test_support::run(job);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(read_file(dir.file("conftaly.lck")), "") << "the run wrote into its lock file";
      if (output_closed(c)) {
        EXPECT_EQ(r.status, 14);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, error_closed(c) ? "" : "Couldn't write the report\n");
        EXPECT_TRUE(files_of(dir) == before) << "the history or the ledger moved on";
      } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::mask_report_date(r.out), e2e::ham_report());
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(files_of(dir) == delivered) << "the history or the ledger is not the delivered report's";
      }
      EXPECT_EQ(read_file(dir.file("conftaly.cfg")), e2e::ham_cfg);
    }
  }
}

// talydate stores its date as before; without standard output it ends
// with the status of a failed output, its line never in the lock file.
// Without standard input it asks, and the answer is empty.
TEST(StreamsE2e, TalydateWithoutAStream) {
  const std::string stored = "Stored time is: Sat Jan 15 00:00:00 2005\n";
  for (const bool asks : {false, true}) {
    for (const closed_case& c : closed_cases) {
      SCOPED_TRACE(std::string(c.name) + (asks ? " closed, asking" : " closed"));
      scratch_dir dir;
      e2e::write_board(dir, e2e::ham_board());
      run_spec job = job_in(dir, "talydate", asks ? std::vector<std::string>{} : std::vector<std::string>{"01-15-05"});
      job.closed_streams = c.closed;
      const run_result r = test_support::run(job);
      ASSERT_FALSE(r.timed_out);
      // Asked, the input is empty whether it is closed or the harness's
      // empty one: no date.
      const bool date_stored = !asks;
      const std::string out =
          asks ? "Input start date (mm-dd-yy): \nThe start date must be given as mm-dd-yy\n" : stored;
      const std::string err = std::string(asks ? "talydate: see talydate --help\n" : "") +
                              (output_closed(c) ? "Couldn't write the output\n" : "");
      EXPECT_EQ(r.status, output_closed(c) ? 14 : asks ? 1 : 0);
      EXPECT_EQ(r.out, output_closed(c) ? "" : out);
      EXPECT_EQ(r.err, error_closed(c) ? "" : err);
      EXPECT_EQ(read_file(dir.file("conftaly.his")), date_stored ? le32(e2e::utc(2005, 1, 15, 0, 0)) : le32(e2e::t20));
      if (date_stored) {
        EXPECT_EQ(read_file(dir.file("conftaly.lck")), "");
      }
    }
  }
}

// talychart draws on standard output, or into its page's file; the ledger
// it reads never becomes its output.
TEST(StreamsE2e, TalychartWithoutAStream) {
  const std::string ledger = ledger_head + "1996-03-13T00:00:00+00:00,1996-03-14T22:15:00+00:00,3,Ham Radio,12,7\r\n";
  for (const bool to_file : {false, true}) {
    scratch_dir plain_dir;
    test_support::write_file(plain_dir.file("conftaly.csv"), ledger);
    std::vector<std::string> args;
    if (to_file) args = {"-o", "chart.html"};
    const run_result plain = test_support::run(job_in(plain_dir, "talychart", args));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string page = to_file ? read_file(plain_dir.file("chart.html")) : plain.out;

    for (const closed_case& c : closed_cases) {
      SCOPED_TRACE(std::string(c.name) + (to_file ? " closed, page in a file" : " closed"));
      scratch_dir dir;
      test_support::write_file(dir.file("conftaly.csv"), ledger);
      run_spec job = job_in(dir, "talychart", args);
      job.closed_streams = c.closed;
      const run_result r = test_support::run(job);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger);
      if (output_closed(c) && !to_file) {
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, error_closed(c) ? "" : "talychart: standard output could not be written\n");
      } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(to_file ? read_file(dir.file("chart.html")) : r.out, page);
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

}  // namespace
