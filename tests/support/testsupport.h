// Helpers for the end-to-end tests: running a built program in a controlled
// environment, scratch directories, file access and builders for the binary
// files of the board and the gateway.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// What a run produced.  `status` is the exit status when the child exited
// (-1 otherwise; on Windows the exit code, an exception's code included);
// `signal` is the number of the signal that killed it (0 otherwise, and
// always on Windows).  `timed_out` is set when the run had to be killed.  On
// Windows `out` and `err` come with LF for CR LF when every line of them
// ends in CR LF, as the POSIX programs write them; else as written.
struct run_result {
  std::string out;
  std::string err;
  int status = -1;
  int signal = 0;
  bool timed_out = false;
};

struct run_spec {
  // Path of the program; no PATH search is made.
  std::string program;
  // Arguments after the program name (argv[0] is `program`).
  std::vector<std::string> args;
  // Working directory of the child; empty keeps the caller's.
  std::string cwd;
  // Set on top of the minimal environment PATH=/usr/bin:/bin, TZ=UTC0,
  // LC_ALL=C; a name given here replaces the default of the same name.
  // Nothing of the caller's environment is passed on (on Windows but the
  // system's own SystemRoot, windir, TEMP and TMP, and wine's WINE*; no PATH).
  std::vector<std::pair<std::string, std::string>> env;
  // Bytes fed to stdin through a pipe; std::nullopt: stdin is /dev/null.
  std::optional<std::string> input;
  // capture: stdout is captured into run_result::out; dev_full: stdout is
  // /dev/full (every write fails with ENOSPC); closed_pipe: stdout is a pipe
  // nobody reads (writes get SIGPIPE, or EPIPE when SIGPIPE is ignored).
  enum class out_mode { capture, dev_full, closed_pipe };  // dev_full: POSIX only
  out_mode stdout_mode = out_mode::capture;
  // The standard descriptors (0, 1, 2) the child starts without, as a
  // shell's 1>&- leaves them: closed on POSIX, no handle on Windows.  What
  // a closed one would have carried stays empty in run_result.
  std::vector<int> closed_streams;
  // When running as root, the child runs as uid/gid 65534 with no
  // supplementary groups; otherwise this changes nothing.  On Windows the
  // child runs as the caller, whose read-only files bind it.
  bool unprivileged = false;
  // RLIMIT_FSIZE of the child, with SIGXFSZ ignored so that a write past the
  // limit fails with EFBIG instead of killing the child.  POSIX only.
  std::optional<std::uint64_t> file_size_limit;
  // The child (and its process group) is killed with SIGKILL after this many
  // milliseconds; 0 or less means no limit.
  int timeout_ms = 10000;
};

// What of `job` this system cannot give a run, named for a test's note;
// none: it can be run.  Only Windows lacks any (a file-size limit, /dev/full,
// the fault injector).
std::optional<std::string> unsupported(const run_spec& job);

// Runs a program and waits for it.  Failures on the child's side before the
// program starts (chdir, dropping privileges, exec) end the child with status
// 127 and a note on the captured stderr.  Throws std::runtime_error when the
// run cannot be set up (pipe, fork, CreateProcessW), std::invalid_argument
// for a job that `unsupported` names.
run_result run(const run_spec& job);

#ifndef _WIN32
// Whether runs with `unprivileged` set can be made: true when not root, or
// when root and switching to uid 65534 works.
bool root_unprivileged_ok();
#endif

// Whether file permissions really bind an unprivileged run: true when not
// root, or when root and an unprivileged child is denied writing a read-only
// file; on Windows, when a read-only file refuses to be opened for writing.
// Checked once.
bool permissions_bind();

// A temporary directory, $TMPDIR (or /tmp) + "/conftaly-test-XXXXXX", mode
// 0777 so that an unprivileged child can work in it; on Windows one of that
// name in the user's temporary directory.  Removed with all its
// contents when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  scratch_dir(scratch_dir&& other) noexcept;
  scratch_dir& operator=(scratch_dir&& other) noexcept;

  const std::string& path() const { return dir_path; }
  std::string file(std::string_view name) const;

 private:
  std::string dir_path;
};

// The bytes of a file; throws std::runtime_error when it cannot be read.
std::string read_file(const std::string& path);
// Whether a directory entry of this name exists (a symbolic link counts,
// whether or not its target exists).
bool exists(const std::string& path);
// Creates or truncates a file with these bytes and sets its mode to `mode`
// exactly (the umask does not apply; on Windows a mode without write bits
// makes the file read-only and the rest is ignored).  Throws std::runtime_error on failure.
void write_file(const std::string& path, std::string_view bytes, mode_t mode = 0666);
// Creates a directory with mode `mode` exactly (ignored on Windows).  Throws std::runtime_error on
// failure, an existing entry included.
void make_dir(const std::string& path, mode_t mode = 0777);

// One 258-byte record of newsgrps.dat: the name length, the name padded with
// zeros to 255 bytes, the conference number as 16-bit little-endian.  Throws
// std::invalid_argument for a name longer than 255 bytes.
std::string newsgrp_record(std::string_view name, std::int16_t conference);

// A confdesc.dat of 600-byte records, up to the highest conference number
// given: record k starts with the length and bytes of the name given for k,
// every other byte is zero.  No records give an empty file.  Throws
// std::invalid_argument for a negative or repeated number or a name longer
// than 255 bytes.
std::string confdesc_file(const std::vector<std::pair<int, std::string>>& records);

// Four bytes, little-endian.
std::string le32(std::uint32_t value);

// Every "\n" becomes "\r\n", for DOS text files.
std::string crlf(std::string_view text);

// The path of a built program ("conftaly", "talydate", "mkboard"; on Windows
// with ".exe" added): in the directory named by the environment variable
// CONFTALY_BUILD_DIR when set, else in the build directory this library was
// compiled for (on Windows the test program's own, at the top of the tree).
std::string build_path(const char* name);

// The fault injector (tests/support/faultshim.cpp), built beside the programs.
std::string fault_shim_path();

// Makes `job` run with the fault injector preloaded and `fault` planned,
// "CALL:NAME:NTH:ERRNO" as faultshim.cpp describes it.  When `counts` is not
// empty, the injector writes there as the program exits how many calls of
// each kind it saw on the files NAME matches.  Not for an unprivileged run,
// whose program may be a copy the injector cannot follow.
void inject_fault(run_spec& job, const std::string& fault, const std::string& counts = "");

}  // namespace test_support
