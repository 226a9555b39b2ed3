// Checks of the test support library itself: process runs, scratch
// directories, file helpers and the binary builders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "testsupport.h"

namespace {

using test_support::run_result;
using test_support::run_spec;

// The whole script travels as the single argument after -c, so the shell gets it unchanged.
// Everything else keeps the run_spec defaults, such as captured stdout and the 10-second limit,
// until a test alters the returned job.
run_spec shell(const std::string& script) {
  run_spec job;
  job.program = "/bin/sh";
  job.args = {"-c", script};
  return job;
}

TEST(Run, CapturesMoreThanAMebibyteOnBothStreams) {
  // stderr first: a reader that waited for stdout to end would deadlock.
  run_result r =
      test_support::run(shell("head -c 1500000 /dev/zero >&2; head -c 1300000 /dev/zero | "
                              "tr '\\0' a; echo done >&2"));
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, std::string(1300000, 'a'));
  // The zero bytes show that capture does not stop at a NUL, and "done" must come last because the
  // shell writes it only after the pipeline ends.
  EXPECT_EQ(r.err, std::string(1500000, '\0') + "done\n");
}

TEST(Run, FeedsStdinWhileReadingOutput) {
  std::string input;
  // Numbered lines make a lost, repeated or reordered chunk visible. At about 3 MB the input
  // outgrows the pipes, so run has to feed and drain at the same time: cat stops reading once its
  // own output is no longer taken.
  for (int i = 0; input.size() < 3000000; ++i) {
    input += std::to_string(i) + "\n";
  }
  run_spec job = shell("cat; cat >&2 </dev/null; echo end >&2");
  job.input = input;
  run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, "end\n");

  // The third read sees end of file only if run closes its end of the pipe after the last byte;
  // otherwise the shell would wait until the timeout.
  job = shell("read a; read b; echo \"[$a][$b]\"; read c || echo eof");
  job.input = "one\ntwo\n";
  EXPECT_EQ(test_support::run(job).out, "[one][two]\neof\n");

  // Without input, stdin is /dev/null.
  EXPECT_EQ(test_support::run(shell("wc -c")).out, "0\n");
}

TEST(Run, ChildThatDoesNotReadItsInputLeavesTheTestAlive) {
  run_spec job = shell("exit 3");
  // 4 MiB is more than a pipe holds by default, so the shell exits with input still unwritten and
  // the write meets a pipe without a reader. That raises SIGPIPE, which by default would kill the
  // test process.
  job.input = std::string(4 << 20, 'x');
  run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  // A SIGPIPE that was merely blocked during the run would still be pending here and strike once
  // unblocked.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(Run, ExitStatusAndSignal) {
  struct {
    const char* script;
    int status;
    int signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 42", 42, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"kill -KILL $$", -1, SIGKILL},
  };
  for (const auto& c : cases) {
    run_result r = test_support::run(shell(c.script));
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
    EXPECT_FALSE(r.timed_out) << c.script;
  }
}

TEST(Run, TimeoutKillsTheChildAndWhatItStarted) {
  // The background sleep keeps stdout open; only killing the whole process
  // group ends the run before the grace period.
  for (const char* script : {"sleep 30", "sleep 30 & echo started; wait"}) {
    run_spec job = shell(script);
    job.timeout_ms = 300;
    auto start = std::chrono::steady_clock::now();
    run_result r = test_support::run(job);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.timed_out) << script;
    EXPECT_EQ(r.signal, SIGKILL) << script;
    EXPECT_EQ(r.status, -1) << script;
    // The bound leaves 1500 ms beyond the 300 ms timeout, far below the 30 seconds of the sleep.
    EXPECT_LT(took, std::chrono::milliseconds(1800)) << script;
  }
}

TEST(Run, EnvironmentIsMinimalWithOverrides) {
  // ${HOME-none} without a colon gives "none" only for an unset variable, so one passed on with an
  // empty value would show up as a difference.
  const char* script = "echo \"$PATH|$TZ|$LC_ALL|${HOME-none}|${EXTRA-none}\"";
  EXPECT_EQ(test_support::run(shell(script)).out, "/usr/bin:/bin|UTC0|C|none|none\n");
  run_spec job = shell(script);
  job.env = {{"TZ", "EST5EDT,M4.1.0,M10.5.0"}, {"EXTRA", "x y"}};
  EXPECT_EQ(test_support::run(job).out, "/usr/bin:/bin|EST5EDT,M4.1.0,M10.5.0|C|none|x y\n");
}

TEST(Run, ChildSideFailuresGiveStatus127AndANote) {
  run_spec job;
  job.program = "/nonexistent/program";
  run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 127);
  // A shell also returns 127 for a command it cannot find, so the note is what ties the status to
  // run's own exec step.
  EXPECT_NE(r.err.find("cannot exec /nonexistent/program"), std::string::npos) << r.err;

  job = shell("echo never");
  job.cwd = "/nonexistent/dir";
  r = test_support::run(job);
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot chdir to /nonexistent/dir"), std::string::npos) << r.err;
}

TEST(Run, WorkingDirectory) {
  test_support::scratch_dir dir;
  run_spec job = shell("pwd; echo hi > made");
  job.cwd = dir.path();
  run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("made")), "hi\n");
}

TEST(Run, StdoutOnDevFullFails) {
  run_spec job = shell("echo x");
  job.stdout_mode = run_spec::out_mode::dev_full;
  run_result r = test_support::run(job);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(Run, StdoutOnClosedPipe) {
  // With SIGPIPE ignored the failed echo returns an error instead of killing the shell, which goes
  // on to report that status on stderr and ends with 0.
  run_spec job = shell("trap '' PIPE; echo x; echo $? >&2");
  job.stdout_mode = run_spec::out_mode::closed_pipe;
  run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.err.empty());
  // The shell may print its own message before the number, so only the last line counts:
  // "msg\n1\n" loses its final newline, then everything up to the remaining one, leaving "1". With
  // a single line find_last_of gives npos, and npos + 1 wraps to 0, keeping it whole.
  std::string last = r.err.substr(0, r.err.size() - 1);
  last = last.substr(last.find_last_of('\n') + 1);
  EXPECT_NE(std::atoi(last.c_str()), 0) << r.err;

  // Without the trap the child dies of SIGPIPE, even when the test process
  // itself ignores the signal.
  struct sigaction ign;
  struct sigaction old;
  std::memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  // An ignored signal stays ignored across exec, so the child can die of SIGPIPE only if run
  // restores the default action for it.
  ASSERT_EQ(sigaction(SIGPIPE, &ign, &old), 0);
  job = shell("echo x; echo after >&2");
  job.stdout_mode = run_spec::out_mode::closed_pipe;
  r = test_support::run(job);
  // Put back before the checks, so that later tests do not inherit the ignored signal.
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

TEST(Run, FileSizeLimitMakesWritesFail) {
  test_support::scratch_dir dir;
  run_spec job = shell("head -c 2000 /dev/zero > f");
  job.cwd = dir.path();
  job.file_size_limit = 1000;
  run_result r = test_support::run(job);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.status, 0);
  // The write is cut off at the limit and the rest fails, leaving exactly 1000 of the 2000 bytes.
  EXPECT_EQ(test_support::read_file(dir.file("f")).size(), 1000u);
}

TEST(Run, UnprivilegedRunsAsNobodyWhenRoot) {
  if (!test_support::root_unprivileged_ok()) GTEST_SKIP() << "setuid fails";
  test_support::scratch_dir dir;
  run_spec job = shell("id -u; id -G; echo hi > mine");
  job.cwd = dir.path();
  job.unprivileged = true;
  run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 0) << r.err;
  if (geteuid() == 0) {
    // id -G lists every group, so a lone 65534 shows that root's supplementary groups are gone.
    EXPECT_EQ(r.out, "65534\n65534\n");
  } else {
    // Without root the caller's groups vary, so only the first line, the user id, is compared.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::to_string(getuid()));
  }
  EXPECT_EQ(test_support::read_file(dir.file("mine")), "hi\n");
}

TEST(Run, PermissionsBindUnprivilegedRuns) {
  if (!test_support::permissions_bind()) GTEST_SKIP() << "permissions do not bind";
  test_support::scratch_dir dir;
  test_support::write_file(dir.file("ro"), "old", 0444);
  run_spec job = shell("echo new > ro");
  job.cwd = dir.path();
  job.unprivileged = true;
  run_result r = test_support::run(job);
  EXPECT_NE(r.status, 0);
  // The redirection has to open the existing file for writing; being refused, it never truncates
  // it.
  EXPECT_EQ(test_support::read_file(dir.file("ro")), "old");
}

TEST(Scratchdir, RemovesTreeWhateverTheModes) {
  std::string path;
  {
    test_support::scratch_dir dir;
    path = dir.path();
    EXPECT_EQ(path.find("/conftaly-test-"), path.rfind('/'));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so none of those may
    // be set either.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    test_support::make_dir(dir.file("a"));
    test_support::make_dir(dir.file("a/b"));
    test_support::write_file(dir.file("a/b/f"), "x", 0444);
    test_support::make_dir(dir.file("a/b/c"), 0);
    // The link points out of the tree; removal must delete the link itself and not follow it.
    ASSERT_EQ(symlink("/etc/passwd", dir.file("link").c_str()), 0);
    // The modes are tightened last, since an ordinary user can create nothing below a directory of
    // mode 0. To remove the tree, such a user must regain access from the top down.
    ASSERT_EQ(chmod(dir.file("a/b").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.file("a").c_str(), 0500), 0);

    // moved is destroyed before dir, so the destructor of the moved-from dir runs when the tree is
    // already gone.
    test_support::scratch_dir moved(std::move(dir));
    EXPECT_EQ(moved.path(), path);
    EXPECT_TRUE(test_support::exists(path));
  }
  EXPECT_FALSE(test_support::exists(path));
  EXPECT_TRUE(test_support::exists("/etc/passwd"));
}

TEST(Files, WriteReadAndModes) {
  test_support::scratch_dir dir;
  const std::string f = dir.file("f");
  EXPECT_FALSE(test_support::exists(f));
  EXPECT_THROW(test_support::read_file(f), std::runtime_error);
  // The explicit length is needed because the literal would otherwise end at its embedded zero.
  std::string bytes("a\0b\x1a\xff", 5);
  test_support::write_file(f, bytes, 0640);
  EXPECT_EQ(test_support::read_file(f), bytes);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the umask does not apply
  test_support::write_file(f, "");
  EXPECT_EQ(test_support::read_file(f), "");
  EXPECT_THROW(test_support::make_dir(f), std::runtime_error);
  EXPECT_THROW(test_support::write_file(dir.file("no/such"), "x"), std::runtime_error);
}

TEST(Builders, NewsgroupRecord) {
  std::string rec = test_support::newsgrp_record("comp.lang.c", -2);
  ASSERT_EQ(rec.size(), 258u);
  EXPECT_EQ(rec[0], 11);
  EXPECT_EQ(rec.substr(1, 11), "comp.lang.c");
  // Length byte, 11 name bytes and 244 zeros make 256, which puts the conference number at offset
  // 256. There -2 is 0xfffe, stored low byte first as fe ff.
  EXPECT_EQ(rec.substr(12, 244), std::string(244, '\0'));
  EXPECT_EQ(rec.substr(256), "\xfe\xff");
  EXPECT_EQ(test_support::newsgrp_record("", 0x1234).substr(256), "\x34\x12");
  std::string longest(255, 'n');
  // A name of 255 bytes is the longest that the length byte can express, and it leaves no padding.
  EXPECT_EQ(test_support::newsgrp_record(longest, 1).substr(0, 256), "\xff" + longest);
  EXPECT_THROW(test_support::newsgrp_record(longest + "n", 1), std::invalid_argument);
}

TEST(Builders, ConferenceFile) {
  std::string file = test_support::confdesc_file({{2, "Two"}, {0, "Main"}});
  // The highest number, 2, calls for three records of 600 bytes. Record 1 was not given and stays
  // all zero, record 2 starts at 1200, and the order of the arguments does not matter.
  ASSERT_EQ(file.size(), 1800u);
  std::string expected(1800, '\0');
  expected.replace(0, 5, "\x04Main");
  expected.replace(1200, 4, "\x03Two");
  EXPECT_EQ(file, expected);
  EXPECT_EQ(test_support::confdesc_file({}), "");
  EXPECT_THROW(test_support::confdesc_file({{-1, "x"}}), std::invalid_argument);
  EXPECT_THROW(test_support::confdesc_file({{1, "x"}, {1, "y"}}), std::invalid_argument);
}

TEST(Builders, SmallHelpers) {
  EXPECT_EQ(test_support::le32(0x12345678u), "\x78\x56\x34\x12");
  // A std::string with a length is used because a literal of zero bytes would compare as an empty
  // string.
  EXPECT_EQ(test_support::le32(0), std::string(4, '\0'));
  EXPECT_EQ(test_support::crlf("a\nb\n\nc"), "a\r\nb\r\n\r\nc");
  EXPECT_EQ(test_support::crlf(""), "");
}

TEST(Builders, BuildPath) {
  const char* saved = std::getenv("CONFTALY_BUILD_DIR");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards saved
  // only tells whether the variable was set.
  std::string keep = saved != nullptr ? saved : "";
  ASSERT_EQ(setenv("CONFTALY_BUILD_DIR", "/some/build", 1), 0);
  EXPECT_EQ(test_support::build_path("conftaly"), "/some/build/conftaly");
  ASSERT_EQ(unsetenv("CONFTALY_BUILD_DIR"), 0);
  // This is the macro fixed at compile time, not the environment variable of the same name, which
  // has just been removed.
  std::string compiled = CONFTALY_BUILD_DIR;
  if (compiled.empty() || compiled.back() != '/') compiled += '/';
  EXPECT_EQ(test_support::build_path("talydate"), compiled + "talydate");
  if (saved != nullptr) setenv("CONFTALY_BUILD_DIR", keep.c_str(), 1);
}

}  // namespace
