// The file calls on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "platform/sysfile.h"
#include "platform/textrules.h"

namespace dos::sys {

namespace {

bool same_blind(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

int flags_of(openmode mode) {
  switch (mode) {
    case openmode::read: return O_RDONLY;
    case openmode::create_new: return O_WRONLY | O_CREAT | O_EXCL;
    case openmode::read_write: return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

file_info info_from(const struct stat& st) {
  return file_info{S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                   st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size),
                   static_cast<unsigned>(st.st_mode & 07777)};
}

}  // namespace

int open_file(const std::string& path, openmode mode) {
  const int fd = ::open(path.c_str(), flags_of(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return fd;
  // Only the open was not to wait: a file's reads and writes wait as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool close_file(int fd) { return ::close(fd) == 0; }

long long read_some(int fd, void* buf, std::size_t count) {
  ssize_t n = 0;
  do {
    n = ::read(fd, buf, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

long long write_some(int fd, const void* buf, std::size_t count) {
  ssize_t n = 0;
  do {
    n = ::write(fd, buf, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

long long read_at(int fd, void* buf, std::size_t count, std::uint64_t offset) {
  ssize_t n = 0;
  do {
    n = ::pread(fd, buf, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

long long write_at(int fd, const void* buf, std::size_t count, std::uint64_t offset) {
  ssize_t n = 0;
  do {
    n = ::pwrite(fd, buf, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

std::optional<file_info> info_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return info_from(st);
}

std::optional<file_info> info_at(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return info_from(st);
}

// An open for writing is the test: access() would ask with the real user's
// rights, not those the run has.
bool may_write(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A file system that keeps no such bits (a DOS one mounted here) refuses;
// the file then has what such a file system gives every file.
void set_permissions(int fd, unsigned permissions) { (void)::fchmod(fd, static_cast<mode_t>(permissions)); }

bool sync_file(int fd) { return ::fsync(fd) == 0; }

void start_sync(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a hint: sync_file reports what failed.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool truncate_file(int fd, std::uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool replace_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

std::string linked_path(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target.string();
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

std::string native_separators(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> case_path(const std::string& path) {
  // Only these errors say that there is nothing of that name: a path
  // through a plain file names nothing either.
  const auto absent = [] { return errno == ENOENT || errno == ENOTDIR; };
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return path;
  if (!absent()) return std::nullopt;

  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (name.empty()) return path;

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (absent()) return path;
    return std::nullopt;
  }
  std::string best;
  for (;;) {
    // readdir() gives none both at the end and after an error: errno tells.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view entry(e->d_name);
    if (same_blind(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  const int error = errno;
  ::closedir(d);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  if (best.empty()) return path;
  return slash == std::string::npos ? best : path.substr(0, slash + 1) + best;
}

lock_state try_lock(int fd) {
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return lock_state::taken;
  return errno == EWOULDBLOCK ? lock_state::held : lock_state::unavailable;
}

unsigned usable_cpus() {
#if defined(__linux__)
  // Room for as many CPUs as the kernel may have; the set is asked for in
  // a size that fits the machine's.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 16); cpus *= 2) {
    cpu_set_t* const set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    const int asked = ::sched_getaffinity(0, bytes, set);
    const int count = asked == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (asked == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
    if (errno != EINVAL) break;
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

int input_fd() { return STDIN_FILENO; }

void fill_standard_streams() {
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, which is this one: those below are open.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != standard) {
      ::dup2(null, standard);
      ::close(null);
    }
  }
}

}  // namespace dos::sys
