// A fault injector for the end-to-end tests, preloaded into a program
// (LD_PRELOAD): it fails one chosen call on a chosen file with a chosen
// error, as a failing disk or a file system that goes away would.
//
//   CONFTALY_FAULT=CALL:NAME:NTH:ERRNO
//
// CALL is open, read, pread, write, pwrite, fsync, close or rename; NAME a
// part of the path the file was opened by (the first path of rename), or
// "<stdin>"; NTH counts the calls of CALL on such files from 1; ERRNO is
// EIO, ENOSPC, EACCES, ENOENT or a number.  Only that one call fails;
// every other call goes through.  The C library's own streams (stdout)
// call the system below these functions and are never failed here.
//
//   CONFTALY_FAULT_COUNTS=PATH
//
// When set, the shim writes to PATH, as the program exits, how many calls of
// each kind it saw on files matching NAME, the failed one included: a line
// "CALL COUNT" for each CALL.  NTH 0 fails no call, for a run that counts.
//
// The shim is built without sanitizers: under a sanitizer the program's
// interceptors come first and call on into these functions.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t trackedfds = 4096;

enum callkind : std::size_t {
  opencall,
  readcall,
  preadcall,
  writecall,
  pwritecall,
  fsynccall,
  closecall,
  renamecall,
  kinds
};
constexpr std::array<std::string_view, kinds> callnames = {"open",   "read",  "pread", "write",
                                                           "pwrite", "fsync", "close", "rename"};

struct faultplan {
  std::size_t call = kinds;  // kinds: none
  std::string name;
  std::string counts;  // where the counts go at exit; empty: nowhere
  long nth = 0;
  int error = EIO;
  bool active = false;
};

int errnoof(std::string_view text) {
  if (text == "EIO") return EIO;
  if (text == "ENOSPC") return ENOSPC;
  if (text == "EACCES") return EACCES;
  if (text == "ENOENT") return ENOENT;
  return std::atoi(std::string(text).c_str());
}

faultplan readplan() {
  faultplan plan;
  const char* setting = std::getenv("CONFTALY_FAULT");
  if (setting == nullptr) return plan;
  std::string_view rest(setting);
  std::array<std::string_view, 4> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t colon = i + 1 < fields.size() ? rest.find(':') : std::string_view::npos;
    fields[i] = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  for (std::size_t k = 0; k < kinds; ++k) {
    if (callnames[k] == fields[0]) plan.call = k;
  }
  plan.name = fields[1];
  plan.nth = std::atol(std::string(fields[2]).c_str());
  plan.error = errnoof(fields[3]);
  plan.active = plan.call != kinds && plan.nth > 0 && plan.error > 0;
  if (const char* counts = std::getenv("CONFTALY_FAULT_COUNTS")) plan.counts = counts;
  return plan;
}

// Never destroyed: a thread may still read while the program exits.
const faultplan& plan() {
  static const faultplan& p = *new faultplan(readplan());
  return p;
}

// Which descriptors were opened by a matching name.
std::array<std::atomic<bool>, trackedfds>& matching() {
  static std::array<std::atomic<bool>, trackedfds> fds{};
  static const bool standard = [] {
    fds[0] = plan().name == "<stdin>";
    return true;
  }();
  (void)standard;
  return fds;
}

// The calls of each kind on matching files so far.
std::array<std::atomic<long>, kinds>& counts() {
  static std::array<std::atomic<long>, kinds> calls{};
  return calls;
}

bool matchesname(const char* path) {
  return path != nullptr && !plan().name.empty() && std::strstr(path, plan().name.c_str()) != nullptr;
}

bool matchesfd(int fd) {
  return fd >= 0 && static_cast<std::size_t>(fd) < trackedfds && matching()[static_cast<std::size_t>(fd)];
}

void track(int fd, const char* path) {
  if (fd >= 0 && static_cast<std::size_t>(fd) < trackedfds)
    matching()[static_cast<std::size_t>(fd)] = matchesname(path);
}

// Whether this call is the one to fail; errno is set when it is.
bool failnow(callkind call, bool matches) {
  if (!matches) return false;
  const long n = counts()[call].fetch_add(1) + 1;
  if (!plan().active || plan().call != call || n != plan().nth) return false;
  errno = plan().error;
  return true;
}

// Straight to the kernel, so that the counts go through none of the
// functions here.  The programs have closed their files by then.
[[gnu::destructor]] void writecounts() {
  if (plan().counts.empty()) return;
  std::string text;
  for (std::size_t k = 0; k < kinds; ++k) {
    text.append(callnames[k]).append(" ").append(std::to_string(counts()[k].load())).append("\n");
  }
  const long fd =
      ::syscall(SYS_openat, AT_FDCWD, plan().counts.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ::syscall(SYS_write, fd, text.data(), text.size());
  ::syscall(SYS_close, fd);
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using openfn = int (*)(const char*, int, ...);
using openatfn = int (*)(int, const char*, int, ...);

int opened(int fd, const char* path) {
  track(fd, path);
  return fd;
}

mode_t modeof(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = next<openfn>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeof(flags, args);
  va_end(args);
  if (failnow(opencall, matchesname(path))) return -1;
  return opened(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  static const auto real = next<openfn>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeof(flags, args);
  va_end(args);
  if (failnow(opencall, matchesname(path))) return -1;
  return opened(real(path, flags, mode), path);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static const auto real = next<openatfn>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeof(flags, args);
  va_end(args);
  if (failnow(opencall, matchesname(path))) return -1;
  return opened(real(dirfd, path, flags, mode), path);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  static const auto real = next<openatfn>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeof(flags, args);
  va_end(args);
  if (failnow(opencall, matchesname(path))) return -1;
  return opened(real(dirfd, path, flags, mode), path);
}

ssize_t read(int fd, void* buf, size_t count) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (failnow(readcall, matchesfd(fd))) return -1;
  return real(fd, buf, count);
}

// The checked variants that _FORTIFY_SOURCE calls where it knows the
// buffer's size.
ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
  if (failnow(readcall, matchesfd(fd))) return -1;
  return real(fd, buf, count, buflen);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (failnow(preadcall, matchesfd(fd))) return -1;
  return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (failnow(preadcall, matchesfd(fd))) return -1;
  return real(fd, buf, count, offset);
}

ssize_t __pread_chk(int fd, void* buf, size_t count, off_t offset, size_t buflen) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread_chk");
  if (failnow(preadcall, matchesfd(fd))) return -1;
  return real(fd, buf, count, offset, buflen);
}

ssize_t __pread64_chk(int fd, void* buf, size_t count, off_t offset, size_t buflen) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread64_chk");
  if (failnow(preadcall, matchesfd(fd))) return -1;
  return real(fd, buf, count, offset, buflen);
}

ssize_t write(int fd, const void* buf, size_t count) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (failnow(writecall, matchesfd(fd))) return -1;
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (failnow(pwritecall, matchesfd(fd))) return -1;
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (failnow(pwritecall, matchesfd(fd))) return -1;
  return real(fd, buf, count, offset);
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  if (failnow(fsynccall, matchesfd(fd))) return -1;
  return real(fd);
}

int close(int fd) {
  static const auto real = next<int (*)(int)>("close");
  const bool matches = matchesfd(fd);
  if (fd >= 0 && static_cast<std::size_t>(fd) < trackedfds) matching()[static_cast<std::size_t>(fd)] = false;
  // A failed close still closes the descriptor, as on Linux.
  const int result = real(fd);
  if (failnow(closecall, matches)) return -1;
  return result;
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  if (failnow(renamecall, matchesname(from))) return -1;
  return real(from, to);
}

}  // extern "C"
