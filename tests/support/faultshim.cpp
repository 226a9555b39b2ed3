// A fault injector for the end-to-end tests, preloaded into a program
// (LD_PRELOAD): it fails one chosen call on a chosen file with a chosen
// error, as a failing disk or a file system that goes away would, or kills
// the program right before that call, as the OOM killer or a shutdown would.
//
//   CONFTALY_FAULT=CALL:NAME:NTH:ERRNO[,CALL:NAME:NTH:ERRNO]
//
// A second plan after a comma fails a second call, counted on its own
// files (a history that cannot be stored, then a ledger that cannot be
// cut back).  CALL is one of
//   open     open, open64, openat, openat64            matched by path
//   read     read (and its checked variant)            matched by descriptor
//   pread    pread, pread64 (and checked variants)     matched by descriptor
//   write    write; and the C library's streams: each fwrite, vfprintf or
//            fflush of a stream is one write call on its descriptor
//   pwrite   pwrite, pwrite64                          matched by descriptor
//   fsync    fsync                                     matched by descriptor
//   close    close                                     matched by descriptor
//   rename   rename                                    matched by its first path
//   truncate ftruncate, ftruncate64                    matched by descriptor
//   stat     stat, lstat, fstatat and their 64 forms   matched by path
//   opendir  opendir                                   matched by path
//   readdir  readdir, readdir64                        matched by the DIR* an
//            opendir of a matching path gave
//   new      C++ operator new and new[], plain, nothrow and aligned: NAME is
//            a decimal size, and the allocations of at least that many
//            bytes are the ones counted; a failed one throws std::bad_alloc
//            (the nothrow forms give nullptr)
// A descriptor matches when it was opened by a matching path.  NAME is a
// part of that path, or "<stdin>" for descriptor 0, or "*": every path,
// every descriptor (0, 1 and 2 among them), every DIR* and every allocation.
// NTH counts the calls of CALL on such files from 1; for pread it may also be
// @OFFSET: the byte at OFFSET of such a file is bad, as a failing sector is,
// for every pread: one that begins at it fails with ERRNO, one that reaches
// it from before reads only up to it, and the bytes after it read as usual.  ERRNO is EIO, ENOSPC,
// EACCES, ENOENT, ENOMEM or a number: that call fails with it; KILL: the
// process kills itself with SIGKILL right before making that call; EOF: a
// read or pread gives 0 without reading, as at the file's end (for any other
// CALL, EOF fails nothing).  Only that one call fails; every other call goes
// through.  The C library's streams call the system below these functions:
// their own reads and writes are never seen, only the stream calls above;
// a failed one sets the stream's error flag, and what the stream holds is
// still written out at exit.
//
//   CONFTALY_FAULT_COUNTS=PATH
//
// When set, the shim writes to PATH, as the program exits, how many calls of
// each kind it saw on files matching the first plan's NAME, the failed one included: a line
// "CALL COUNT" for each CALL.  NTH 0 fails no call, for a run that counts.
// A killed run writes no counts.
//
// The shim is built without sanitizers: under a sanitizer the program's
// interceptors come first and call on into these functions.  A sanitizer or
// checker whose own operator new comes before the shim's (one linked into
// the program, valgrind's) leaves `new` uncounted.  Nothing here allocates,
// so operator new may come at any time, the plan not read yet.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr std::size_t tracked_fds = 4096;
constexpr std::size_t tracked_dirs = 64;

enum call_kind : std::size_t {
  open_call,
  read_call,
  pread_call,
  write_call,
  pwrite_call,
  fsync_call,
  close_call,
  rename_call,
  truncate_call,
  stat_call,
  opendir_call,
  readdir_call,
  new_call,
  kinds
};
constexpr std::array<std::string_view, kinds> call_names = {"open",    "read",    "pread",  "write",    "pwrite",
                                                            "fsync",   "close",   "rename", "truncate", "stat",
                                                            "opendir", "readdir", "new"};

constexpr std::size_t max_plans = 2;

// Fixed arrays, no std::string: operator new reads the plan too.
struct fault_plan {
  std::size_t call = kinds;  // kinds: none
  char name[512] = {};
  bool every = false;        // NAME "*"
  bool sized = false;        // NAME a decimal size, for `new`
  std::size_t min_size = 0;  // the size NAME gives
  char counts[4096] = {};    // where the counts go at exit; empty: nowhere
  long nth = 0;
  long bad_at = -1;  // @OFFSET: the bad byte; -1: none
  int error = EIO;
  bool kill = false;
  bool end_of_file = false;
  bool active = false;
};

int errno_of(std::string_view text) {
  if (text == "EIO") return EIO;
  if (text == "ENOSPC") return ENOSPC;
  if (text == "EACCES") return EACCES;
  if (text == "ENOENT") return ENOENT;
  if (text == "ENOMEM") return ENOMEM;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > 100000) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

long number_of(std::string_view text) {
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > 1000000000L) return -1;
    value = value * 10 + (c - '0');
  }
  return text.empty() ? -1 : value;
}

// Copies `text` with its terminator; false when it does not fit.
template <std::size_t size>
bool copy_to(char (&to)[size], std::string_view text) {
  if (text.size() >= size) return false;
  std::memcpy(to, text.data(), text.size());
  to[text.size()] = '\0';
  return true;
}

void read_one_plan(fault_plan& plan, std::string_view rest) {
  std::array<std::string_view, 4> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t colon = i + 1 < fields.size() ? rest.find(':') : std::string_view::npos;
    fields[i] = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  for (std::size_t k = 0; k < kinds; ++k) {
    if (call_names[k] == fields[0]) plan.call = k;
  }
  // A name too long to keep matches nothing, rather than less of it.
  if (!copy_to(plan.name, fields[1])) plan.name[0] = '\0';
  plan.every = fields[1] == "*";
  const long size = number_of(fields[1]);
  plan.sized = size >= 0;
  plan.min_size = size >= 0 ? static_cast<std::size_t>(size) : 0;
  if (fields[2].starts_with('@')) {
    plan.bad_at = plan.call == pread_call ? number_of(fields[2].substr(1)) : -1;
  } else {
    plan.nth = number_of(fields[2]);
  }
  plan.kill = fields[3] == "KILL";
  plan.end_of_file = fields[3] == "EOF";
  plan.error = plan.kill || plan.end_of_file ? 0 : errno_of(fields[3]);
  const bool reads = plan.call == read_call || plan.call == pread_call;
  if (plan.error <= 0) plan.bad_at = -1;
  plan.active = plan.call != kinds && plan.nth > 0 && (plan.kill || (plan.end_of_file && reads) || plan.error > 0);
}

void read_plans(std::array<fault_plan, max_plans>& plans) {
  if (const char* counts = std::getenv("CONFTALY_FAULT_COUNTS")) {
    if (!copy_to(plans[0].counts, counts)) plans[0].counts[0] = '\0';
  }
  const char* setting = std::getenv("CONFTALY_FAULT");
  if (setting == nullptr) return;
  std::string_view rest(setting);
  for (fault_plan& plan : plans) {
    const std::size_t comma = rest.find(',');
    read_one_plan(plan, rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

// Never destroyed (it holds no resources): a thread may still read while
// the program exits.
std::array<fault_plan, max_plans>& made_plans() {
  static std::array<fault_plan, max_plans> made;
  read_plans(made);
  return made;
}

const fault_plan& plan(std::size_t p = 0) {
  static const std::array<fault_plan, max_plans>& plans = made_plans();
  return plans[p];
}

// Which descriptors were opened by a name matching each plan.
std::array<std::atomic<bool>, tracked_fds>& matching(std::size_t p) {
  static std::array<std::array<std::atomic<bool>, tracked_fds>, max_plans> fds{};
  static const bool standard = [] {
    for (std::size_t q = 0; q < max_plans; ++q) fds[q][0] = std::string_view(plan(q).name) == "<stdin>";
    return true;
  }();
  (void)standard;
  return fds[p];
}

// The directory streams opened by a name matching each plan.
std::array<std::atomic<DIR*>, tracked_dirs>& matching_dirs(std::size_t p) {
  static std::array<std::array<std::atomic<DIR*>, tracked_dirs>, max_plans> dirs{};
  return dirs[p];
}

// The calls of each kind on each plan's matching files so far.
std::array<std::atomic<long>, kinds>& counts(std::size_t p = 0) {
  static std::array<std::array<std::atomic<long>, kinds>, max_plans> calls{};
  return calls[p];
}

bool matches_name(std::size_t p, const char* path) {
  if (plan(p).every) return true;
  return path != nullptr && plan(p).name[0] != '\0' && std::strstr(path, plan(p).name) != nullptr;
}

bool matches_fd(std::size_t p, int fd) {
  if (plan(p).every) return fd >= 0;
  return fd >= 0 && static_cast<std::size_t>(fd) < tracked_fds && matching(p)[static_cast<std::size_t>(fd)];
}

// fflush(nullptr) flushes every stream: only "*" takes it in.
bool matches_stream(std::size_t p, FILE* stream) {
  return stream == nullptr ? plan(p).every : matches_fd(p, ::fileno(stream));
}

bool matches_dir(std::size_t p, DIR* dir) {
  if (plan(p).every) return dir != nullptr;
  if (dir == nullptr) return false;
  for (const std::atomic<DIR*>& slot : matching_dirs(p)) {
    if (slot.load() == dir) return true;
  }
  return false;
}

bool matches_size(std::size_t p, std::size_t size) {
  return plan(p).every || (plan(p).sized && size >= plan(p).min_size);
}

void track(int fd, const char* path) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= tracked_fds) return;
  for (std::size_t p = 0; p < max_plans; ++p) matching(p)[static_cast<std::size_t>(fd)] = matches_name(p, path);
}

void track_dir(DIR* dir, const char* path) {
  for (std::size_t p = 0; p < max_plans; ++p) {
    if (dir == nullptr || plan(p).every || !matches_name(p, path)) continue;
    for (std::atomic<DIR*>& slot : matching_dirs(p)) {
      DIR* none = nullptr;
      if (slot.compare_exchange_strong(none, dir)) break;
    }
  }
}

void untrack_dir(DIR* dir) {
  for (std::size_t p = 0; p < max_plans; ++p) {
    for (std::atomic<DIR*>& slot : matching_dirs(p)) {
      DIR* same = dir;
      slot.compare_exchange_strong(same, nullptr);
    }
  }
}

// Whether the call that failed last was an EOF plan's.
bool& failed_eof() {
  thread_local bool eof = false;
  return eof;
}

// Whether this call is the one a plan fails; `matches(p)` tells whether
// it is on plan p's files.  errno is set when it fails, but for EOF.  A
// planned kill never returns.
template <class matcher>
bool fail_now(call_kind call, const matcher& matches) {
  bool fails = false;
  for (std::size_t p = 0; p < max_plans; ++p) {
    if (!matches(p)) continue;
    const long n = counts(p)[call].fetch_add(1) + 1;
    if (fails || !plan(p).active || plan(p).call != call || n != plan(p).nth) continue;
    if (plan(p).kill) {
      ::syscall(SYS_kill, ::syscall(SYS_getpid), SIGKILL);
      ::_exit(137);  // never reached: SIGKILL cannot be caught
    }
    if (!plan(p).end_of_file) errno = plan(p).error;
    failed_eof() = plan(p).end_of_file;
    fails = true;
  }
  return fails;
}

// The bytes a pread of `count` at `offset` may read before the bad byte,
// or -1, with errno set, when it begins there.
long long readable_before_bad(int fd, size_t count, off_t offset) {
  auto readable = static_cast<long long>(count);
  for (std::size_t p = 0; p < max_plans; ++p) {
    const long long bad = plan(p).bad_at;
    if (bad < 0 || !matches_fd(p, fd)) continue;
    if (offset == bad && count > 0) {
      errno = plan(p).error;
      return -1;
    }
    if (offset < bad && offset + readable > bad) readable = bad - offset;
  }
  return readable;
}

// What a read or pread the plan fails returns.
ssize_t failed_read() { return failed_eof() ? 0 : -1; }

// A stream whose write failed, as the C library leaves one.
void stream_failed(FILE* stream) {
  if (stream != nullptr) stream->_flags |= _IO_ERR_SEEN;
}

// Straight to the kernel, so that the counts go through none of the
// functions here, and without allocating.  The programs have closed their
// files by then.
[[gnu::destructor]] void write_counts() {
  if (plan().counts[0] == '\0') return;
  char text[kinds * 48];
  std::size_t used = 0;
  for (std::size_t k = 0; k < kinds; ++k) {
    const int n = std::snprintf(text + used, sizeof text - used, "%.*s %ld\n", static_cast<int>(call_names[k].size()),
                                call_names[k].data(), counts()[k].load());
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text - used) return;
    used += static_cast<std::size_t>(n);
  }
  const long fd = ::syscall(SYS_openat, AT_FDCWD, plan().counts, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ::syscall(SYS_write, fd, text, used);
  ::syscall(SYS_close, fd);
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);

int opened(int fd, const char* path) {
  track(fd, path);
  return fd;
}

mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Set while an operator new of the shim's is making its allocation, so
// that the real one calling on into another form (new[] into new) is not
// counted twice.
thread_local bool in_new = false;

// Whether this allocation is the one to fail; a planned kill never returns.
bool fail_alloc(std::size_t size) {
  if (in_new) return false;
  return fail_now(new_call, [&](std::size_t p) { return matches_size(p, size); });
}

// Calls on into the real form; in_new is cleared again when it throws.
template <class Function, class... Args>
void* allocate(Function real, Args... args) {
  struct guard {
    guard() { in_new = true; }
    ~guard() { in_new = false; }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;
  } inside;
  return real(args...);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = next<open_fn>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (fail_now(open_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return opened(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  static const auto real = next<open_fn>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (fail_now(open_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return opened(real(path, flags, mode), path);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static const auto real = next<openat_fn>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (fail_now(open_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return opened(real(dirfd, path, flags, mode), path);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  static const auto real = next<openat_fn>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (fail_now(open_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return opened(real(dirfd, path, flags, mode), path);
}

ssize_t read(int fd, void* buf, size_t count) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (fail_now(read_call, [&](std::size_t p) { return matches_fd(p, fd); })) return failed_read();
  return real(fd, buf, count);
}

// The checked variants that _FORTIFY_SOURCE calls where it knows the
// buffer's size.
ssize_t __read_chk(int fd, void* buf, size_t count, size_t buf_len) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
  if (fail_now(read_call, [&](std::size_t p) { return matches_fd(p, fd); })) return failed_read();
  return real(fd, buf, count, buf_len);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (fail_now(pread_call, [&](std::size_t p) { return matches_fd(p, fd); })) return failed_read();
  const long long readable = readable_before_bad(fd, count, offset);
  if (readable < 0) return -1;
  count = static_cast<size_t>(readable);
  return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (fail_now(pread_call, [&](std::size_t p) { return matches_fd(p, fd); })) return failed_read();
  const long long readable = readable_before_bad(fd, count, offset);
  if (readable < 0) return -1;
  count = static_cast<size_t>(readable);
  return real(fd, buf, count, offset);
}

ssize_t __pread_chk(int fd, void* buf, size_t count, off_t offset, size_t buf_len) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread_chk");
  if (fail_now(pread_call, [&](std::size_t p) { return matches_fd(p, fd); })) return failed_read();
  const long long readable = readable_before_bad(fd, count, offset);
  if (readable < 0) return -1;
  count = static_cast<size_t>(readable);
  return real(fd, buf, count, offset, buf_len);
}

ssize_t __pread64_chk(int fd, void* buf, size_t count, off_t offset, size_t buf_len) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread64_chk");
  if (fail_now(pread_call, [&](std::size_t p) { return matches_fd(p, fd); })) return failed_read();
  const long long readable = readable_before_bad(fd, count, offset);
  if (readable < 0) return -1;
  count = static_cast<size_t>(readable);
  return real(fd, buf, count, offset, buf_len);
}

ssize_t write(int fd, const void* buf, size_t count) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fail_now(write_call, [&](std::size_t p) { return matches_fd(p, fd); })) return -1;
  return real(fd, buf, count);
}

size_t fwrite(const void* ptr, size_t size, size_t n, FILE* stream) {
  static const auto real = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (fail_now(write_call, [&](std::size_t p) { return matches_stream(p, stream); })) {
    stream_failed(stream);
    return 0;
  }
  return real(ptr, size, n, stream);
}

int vfprintf(FILE* stream, const char* format, va_list args) {
  static const auto real = next<int (*)(FILE*, const char*, va_list)>("vfprintf");
  if (fail_now(write_call, [&](std::size_t p) { return matches_stream(p, stream); })) {
    stream_failed(stream);
    return -1;
  }
  return real(stream, format, args);
}

int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list args) {
  static const auto real = next<int (*)(FILE*, int, const char*, va_list)>("__vfprintf_chk");
  if (fail_now(write_call, [&](std::size_t p) { return matches_stream(p, stream); })) {
    stream_failed(stream);
    return -1;
  }
  return real(stream, flag, format, args);
}

int fflush(FILE* stream) {
  static const auto real = next<int (*)(FILE*)>("fflush");
  if (fail_now(write_call, [&](std::size_t p) { return matches_stream(p, stream); })) {
    stream_failed(stream);
    return EOF;
  }
  return real(stream);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (fail_now(pwrite_call, [&](std::size_t p) { return matches_fd(p, fd); })) return -1;
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (fail_now(pwrite_call, [&](std::size_t p) { return matches_fd(p, fd); })) return -1;
  return real(fd, buf, count, offset);
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  if (fail_now(fsync_call, [&](std::size_t p) { return matches_fd(p, fd); })) return -1;
  return real(fd);
}

int close(int fd) {
  static const auto real = next<int (*)(int)>("close");
  std::array<bool, max_plans> matched{};
  for (std::size_t p = 0; p < max_plans; ++p) {
    matched[p] = matches_fd(p, fd);
    if (fd >= 0 && static_cast<std::size_t>(fd) < tracked_fds) matching(p)[static_cast<std::size_t>(fd)] = false;
  }
  const bool fails = fail_now(close_call, [&](std::size_t p) { return matched[p]; });
  const int error = errno;
  // A failed close still closes the descriptor, as on Linux.
  const int result = real(fd);
  if (!fails) return result;
  errno = error;
  return -1;
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  if (fail_now(rename_call, [&](std::size_t p) { return matches_name(p, from); })) return -1;
  return real(from, to);
}

int ftruncate(int fd, off_t length) {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  if (fail_now(truncate_call, [&](std::size_t p) { return matches_fd(p, fd); })) return -1;
  return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
  if (fail_now(truncate_call, [&](std::size_t p) { return matches_fd(p, fd); })) return -1;
  return real(fd, length);
}

int stat(const char* path, struct stat* buf) {
  static const auto real = next<int (*)(const char*, struct stat*)>("stat");
  if (fail_now(stat_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return real(path, buf);
}

int stat64(const char* path, struct stat64* buf) {
  static const auto real = next<int (*)(const char*, struct stat64*)>("stat64");
  if (fail_now(stat_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return real(path, buf);
}

int lstat(const char* path, struct stat* buf) {
  static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
  if (fail_now(stat_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return real(path, buf);
}

int lstat64(const char* path, struct stat64* buf) {
  static const auto real = next<int (*)(const char*, struct stat64*)>("lstat64");
  if (fail_now(stat_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return real(path, buf);
}

int fstatat(int dirfd, const char* path, struct stat* buf, int flags) {
  static const auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  if (fail_now(stat_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return real(dirfd, path, buf, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* buf, int flags) {
  static const auto real = next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  if (fail_now(stat_call, [&](std::size_t p) { return matches_name(p, path); })) return -1;
  return real(dirfd, path, buf, flags);
}

DIR* opendir(const char* path) {
  static const auto real = next<DIR* (*)(const char*)>("opendir");
  if (fail_now(opendir_call, [&](std::size_t p) { return matches_name(p, path); })) return nullptr;
  DIR* dir = real(path);
  track_dir(dir, path);
  return dir;
}

// errno tells a failure from the end of the directory.
dirent* readdir(DIR* dir) {
  static const auto real = next<dirent* (*)(DIR*)>("readdir");
  if (fail_now(readdir_call, [&](std::size_t p) { return matches_dir(p, dir); })) return nullptr;
  return real(dir);
}

dirent64* readdir64(DIR* dir) {
  static const auto real = next<dirent64* (*)(DIR*)>("readdir64");
  if (fail_now(readdir_call, [&](std::size_t p) { return matches_dir(p, dir); })) return nullptr;
  return real(dir);
}

// The stream's address may come back from the next opendir.
int closedir(DIR* dir) {
  static const auto real = next<int (*)(DIR*)>("closedir");
  untrack_dir(dir);
  return real(dir);
}

}  // extern "C"

// C++ allocation.  Each form calls on into its own real form, so that a
// checker's allocator that comes after the shim sees matching new and
// delete.
void* operator new(std::size_t size) {
  static const auto real = next<void* (*)(std::size_t)>("_Znwm");
  if (fail_alloc(size)) throw std::bad_alloc();
  return allocate(real, size);
}

void* operator new[](std::size_t size) {
  static const auto real = next<void* (*)(std::size_t)>("_Znam");
  if (fail_alloc(size)) throw std::bad_alloc();
  return allocate(real, size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  static const auto real = next<void* (*)(std::size_t, const std::nothrow_t&) noexcept>("_ZnwmRKSt9nothrow_t");
  if (fail_alloc(size)) return nullptr;
  return allocate(real, size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  static const auto real = next<void* (*)(std::size_t, const std::nothrow_t&) noexcept>("_ZnamRKSt9nothrow_t");
  if (fail_alloc(size)) return nullptr;
  return allocate(real, size, tag);
}

void* operator new(std::size_t size, std::align_val_t align) {
  static const auto real = next<void* (*)(std::size_t, std::align_val_t)>("_ZnwmSt11align_val_t");
  if (fail_alloc(size)) throw std::bad_alloc();
  return allocate(real, size, align);
}

void* operator new[](std::size_t size, std::align_val_t align) {
  static const auto real = next<void* (*)(std::size_t, std::align_val_t)>("_ZnamSt11align_val_t");
  if (fail_alloc(size)) throw std::bad_alloc();
  return allocate(real, size, align);
}
