// The file calls on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sysfile.h"

namespace dos::sys {

namespace {

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameblind(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
}

}  // namespace

int openfile(const std::string& path, openmode mode) {
  switch (mode) {
    case openmode::read: return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case openmode::update: return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    case openmode::create: return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  errno = EINVAL;
  return -1;
}

bool closefile(int fd) { return ::close(fd) == 0; }

long long readsome(int fd, void* buf, std::size_t count) {
  ssize_t n = 0;
  do {
    n = ::read(fd, buf, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

long long writesome(int fd, const void* buf, std::size_t count) {
  ssize_t n = 0;
  do {
    n = ::write(fd, buf, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

long long readat(int fd, void* buf, std::size_t count, std::uint64_t offset) {
  ssize_t n = 0;
  do {
    n = ::pread(fd, buf, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

long long writeat(int fd, const void* buf, std::size_t count, std::uint64_t offset) {
  ssize_t n = 0;
  do {
    n = ::pwrite(fd, buf, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

std::optional<fileinfo> infoof(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return fileinfo{S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                  st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

bool syncfile(int fd) { return ::fsync(fd) == 0; }

bool replacefile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void removefile(const std::string& path) { ::unlink(path.c_str()); }

bool pathexists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string casepath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return path;

  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (name.empty()) return path;

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return path;
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (sameblind(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  if (best.empty()) return path;
  return slash == std::string::npos ? best : path.substr(0, slash + 1) + best;
}

int inputfd() { return STDIN_FILENO; }

}  // namespace dos::sys
