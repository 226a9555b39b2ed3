/*
 * Sets up the process a fuzz target runs in and does its file and output work there. At start-up
 * the libFuzzer hook rewrites the arguments against the starting directory, then points standard
 * input and output at /dev/null. The first enter_scratch call creates and enters the scratch
 * directory, so the relative paths used after it, the capture file's included, resolve there.
 * Captures swap standard output to a file and back to /dev/null, so they can't nest. System call
 * failures and broken invariants both end in abort, with different text on standard error.
 */
#include "fuzzsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "history/history.h"
#include "platform/console.h"

namespace fuzz {

namespace {

// Filled by initialize before any argument is rewritten, since absolute prepends it.
std::string start_dir;    // where the target was started
// Empty until enter_scratch succeeds in creating the directory, which makes it the "already
// entered" flag too.
std::string scratch_dir;  // where it works

// Reports errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void harness_failure(const char* what, const std::string& path) {
  std::fprintf(stderr, "fuzz harness: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::abort();
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return start_dir + "/" + path;
}

// libFuzzer's flags that name a file or directory.
bool path_flag(std::string_view name) {
  static constexpr std::string_view names[] = {"artifact_prefix",    "exact_artifact_path",   "dict",
                                               "merge_control_file", "features_dir",          "mutation_graph_file",
                                               "data_flow_trace",    "load_coverage_summary", "save_coverage_summary"};
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Arguments without a leading dash are corpus paths and become absolute. Started in /work,
// "-dict=words.txt" becomes "-dict=/work/words.txt", while "-runs=5" comes back unchanged.
std::string absolute_argument(const std::string& arg) {
  if (arg.empty() || arg[0] != '-') return absolute(arg);
  const std::size_t equals = arg.find('=');
  if (equals == std::string::npos) return arg;
  const std::string name = arg.substr(arg.find_first_not_of('-'), equals - arg.find_first_not_of('-'));
  const std::string value = arg.substr(equals + 1);
  const std::string flag = arg.substr(0, equals + 1);
  if (path_flag(name)) return flag + absolute(value);
  if (name == "seed_inputs") {
    // A comma list of files, or @ and a file that lists them.
    if (!value.empty() && value[0] == '@') return flag + "@" + absolute(value.substr(1));
    std::string list;
    std::size_t from = 0;
    // The last piece sets from to size + 1, which ends the loop. For "a,b" (size 3) from goes 0,
    // 2, 4. Using <= lets an empty piece after a trailing comma through.
    while (from <= value.size()) {
      std::size_t comma = value.find(',', from);
      if (comma == std::string::npos) comma = value.size();
      if (!list.empty()) list += ",";
      list += absolute(value.substr(from, comma - from));
      from = comma + 1;
    }
    return flag + list;
  }
  return arg;
}

// Runs at exit, where an exception would terminate the process, so the error_code overload is used
// and a failed removal is ignored.
void remove_scratch() {
  if (scratch_dir.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratch_dir, ignored);
}

void redirect(int fd, int flags) {
  const int null = ::open("/dev/null", flags);
  if (null < 0 || ::dup2(null, fd) < 0) harness_failure("cannot redirect to", "/dev/null");
  ::close(null);
}

}  // namespace

void initialize(int* argc, char*** argv) {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) harness_failure("cannot read", "the working directory");
  start_dir = cwd;

  // Kept for the life of the process: libFuzzer reads the new argv later.
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  bool artifacts = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i == 0) {
      // A program name without a slash was found through PATH, so prefixing the starting directory
      // would name the wrong file.
      if (arg.find('/') != std::string::npos) arg = absolute(arg);
    } else {
      arg = absolute_argument(arg);
      if (arg.starts_with("-artifact_prefix=") || arg.starts_with("-exact_artifact_path=")) artifacts = true;
    }
    args.push_back(arg);
  }
  // Crash files belong where the target was started, not in the scratch directory.
  if (!artifacts) args.push_back("-artifact_prefix=" + start_dir + "/");
  // Pointers are taken only once args is complete: a later push_back could move the strings and
  // leave these dangling.
  for (std::string& arg : args) pointers.push_back(arg.data());
  // argv ends in a null pointer that argc doesn't count.
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();

  redirect(STDIN_FILENO, O_RDONLY);
  redirect(STDOUT_FILENO, O_WRONLY);
  ::setenv("TZ", zone_rule, 1);
  ::tzset();
}

bool enter_scratch() {
  if (!scratch_dir.empty()) return false;
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds the
  // real name.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/conftaly-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) harness_failure("cannot create", pattern);
  scratch_dir = pattern;
  if (::chdir(scratch_dir.c_str()) != 0) harness_failure("cannot enter", scratch_dir);
  std::atexit(remove_scratch);
  return true;
}

std::string_view text(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

void write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) harness_failure("cannot create", path);
  // write may take fewer bytes than asked, so the loop drops what was written and goes on with the
  // rest. Empty input skips it and leaves an empty file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) harness_failure("cannot write", path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) harness_failure("cannot close", path);
}

// A missing file gives nullopt, an empty one an empty string, so callers can tell the two apart.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    harness_failure("cannot open", path);
  }
  std::string bytes;
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) harness_failure("cannot read", path);
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// A file that's already gone counts as removed, so targets can call this for every input.
void remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) harness_failure("cannot remove", path);
}

// An existing directory is a failure too, so call it once per path.
void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) harness_failure("cannot create", path);
}

// Going through the unsigned type makes negative values well defined: -2 is 0xFFFE and gives the
// bytes FE FF.
std::string le16(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

std::string le32(event_time value) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Layout: length byte at 0, name from 1, conference number at 256. The name must be at most 255
// bytes, or the length byte wraps and the name runs into the number.
std::string newsgrp_record(std::string_view name, std::int16_t conference) {
  std::string record(258, '\0');
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  record.replace(256, 2, le16(conference));
  return record;
}

std::string confdesc_record(std::string_view name) {
  std::string record(600, '\0');
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  return record;
}

void write_board(const std::string& dir) {
  make_dir(dir);
  write_file(dir + "/newsgrps.dat", newsgrp_record("rec.radio.amateur.misc", 3) +
                                        newsgrp_record("rec.radio.amateur.antenna", 3) +
                                        newsgrp_record("Rec.Arts.Books", 12) + newsgrp_record("alt.test", 15) +
                                        newsgrp_record("comp.lang.forth", 21));
  std::string confdesc;
  // A conference's number is its record's position, so unused numbers need a record with an empty
  // name. Conference 3 starts at 3 * 600 = 1800.
  for (int number = 0; number <= 21; ++number) {
    const char* name = number == 0    ? "Main Board"
                       : number == 1  ? "E-Mail"
                       : number == 3  ? "Ham Radio"
                       : number == 12 ? "Book Talk"
                       : number == 15 ? "Testing"
                       : number == 21 ? "Forth Programming"
                                      : "";
    confdesc += confdesc_record(name);
  }
  write_file(dir + "/confdesc.dat", confdesc);
}

std::string dir_file(std::string_view dir) {
  std::string text(dir);
  text += "\r\n";
  text += dir;
  text += "\r\n";
  return text;
}

// Computed once, so the first call must come after initialize has set the time zone.
std::uint32_t earliest_event() {
  static const std::uint32_t earliest = *local_to_event({.year = 80}, clock_rule::standard);
  return earliest;
}

void begin_capture() {
  // Output still buffered belongs to the old destination and would otherwise land in the capture.
  std::fflush(stdout);
  const int fd = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) harness_failure("cannot capture into", "stdout.txt");
  ::close(fd);
}

std::string end_capture() {
  // Flushing must come before the redirect, or the buffered tail would go to /dev/null and be
  // missing from the result.
  if (std::fflush(stdout) != 0) harness_failure("cannot write", "stdout.txt");
  redirect(STDOUT_FILENO, O_WRONLY);
  return read_file("stdout.txt").value_or("");
}

// Cuts from the label up to, but not including, the blank before the line end. Text lacking either
// mark comes back unchanged.
std::string without_clock(std::string report) {
  const std::size_t at = report.find("Report date: ");
  const std::size_t end = at == std::string::npos ? at : report.find(" \n", at);
  if (end != std::string::npos) report.erase(at, end - at);
  return report;
}

void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

}  // namespace fuzz

// One start for every target: the working directory, standard input and
// output, and the console's buffering.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::initialize(argc, argv);
  console::init();
  return 0;
}
