// The file calls on Windows: the C runtime's descriptors, always binary so
// that a file's bytes are those on Linux, with the Win32 API where the C
// runtime has no call of its own (reads and writes at an offset, an atomic
// replacement).  Names go to the system whole, in UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/devicename.h"
#include "platform/sysfile.h"

namespace dos::sys {

namespace {

// The program's bytes as UTF-16: UTF-8 where they are valid UTF-8, else the
// ANSI code page that a DOS-era file or a console argument is written in.
std::wstring widen(const std::string& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  for (const UINT page : {CP_UTF8, CP_ACP}) {
    const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int wide = ::MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
    if (wide <= 0) continue;
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(page, flags, text.data(), size, out.data(), wide);
    return out;
  }
  return {};
}

// The C runtime's error number for a Win32 error, as its own calls set it.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

// A single call moves at most this much: the C runtime counts in unsigned int.
unsigned int chunk(std::size_t count) { return count > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(count); }

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

int open_file(const std::string& path, openmode mode) {
  const std::wstring name = widen(path);
  if (name.empty()) {
    errno = ENOENT;
    return -1;
  }
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (mode) {
    case openmode::read: flags |= _O_RDONLY; break;
    case openmode::create_new: flags |= _O_WRONLY | _O_CREAT | _O_EXCL; break;
    case openmode::read_write: flags |= _O_RDWR | _O_CREAT; break;
  }
  const int fd = ::_wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
  // Windows will not open a directory as a file: say so as POSIX does.
  if (fd < 0 && errno == EACCES) {
    struct _stati64 st {};
    if (::_wstati64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) errno = EISDIR;
  }
  return fd;
}

bool close_file(int fd) { return ::_close(fd) == 0; }

long long read_some(int fd, void* buf, std::size_t count) { return ::_read(fd, buf, chunk(count)); }

long long write_some(int fd, const void* buf, std::size_t count) { return ::_write(fd, buf, chunk(count)); }

long long read_at(int fd, void* buf, std::size_t count, std::uint64_t offset) {
  OVERLAPPED where = at(offset);
  DWORD got = 0;
  if (::ReadFile(handle_of(fd), buf, chunk(count), &got, &where)) return got;
  const DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  errno = errno_of(error);
  return -1;
}

long long write_at(int fd, const void* buf, std::size_t count, std::uint64_t offset) {
  OVERLAPPED where = at(offset);
  DWORD put = 0;
  if (::WriteFile(handle_of(fd), buf, chunk(count), &put, &where)) return put;
  errno = errno_of(::GetLastError());
  return -1;
}

namespace {

file_info info_from(const struct _stati64& st) {
  return file_info{(st.st_mode & _S_IFMT) == _S_IFDIR, (st.st_mode & _S_IFMT) == _S_IFREG,
                   st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size), 0};
}

}  // namespace

std::optional<file_info> info_of(int fd) {
  struct _stati64 st {};
  if (::_fstati64(fd, &st) != 0) return std::nullopt;
  return info_from(st);
}

std::optional<file_info> info_at(const std::string& path) {
  const std::wstring name = widen(path);
  struct _stati64 st {};
  if (name.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  if (::_wstati64(name.c_str(), &st) != 0) return std::nullopt;
  return info_from(st);
}

// The read-only flag is what stops a replacement; the rename itself meets
// any other refusal.
bool may_write(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = errno_of(::GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

// A file's access on Windows is its folder's and its own read-only flag,
// which a new file need not copy.
void set_permissions(int, unsigned) {}

bool sync_file(int fd) { return ::_commit(fd) == 0; }

void start_sync(int /*fd*/) {}

bool truncate_file(int fd, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EFBIG;
    return false;
  }
  const errno_t error = ::_chsize_s(fd, static_cast<long long>(size));
  if (error != 0) errno = error;
  return error == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
  const std::wstring source = widen(from);
  const std::wstring target = widen(to);
  // A reader (a virus scanner, an indexer, the sysop's editor) may hold the
  // old file for a moment: Windows will not replace it until it is let go.
  constexpr int attempts = 5;
  constexpr DWORD pause = 100;  // milliseconds
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = ::GetLastError();
    if (attempt == attempts || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      errno = errno_of(error);
      return false;
    }
    ::Sleep(pause);
  }
}

// A link on Windows is rare in a board's folder, and MoveFileExW replaces
// the link itself: the path as given.
std::string linked_path(const std::string& path) { return path; }

void remove_file(const std::string& path) { ::_wunlink(widen(path).c_str()); }

namespace {

// Whether `path` is a directory; false with errno set when it is not, or
// is not there.
bool is_directory(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = wide.empty() ? ENOENT : errno_of(::GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Windows takes "notes.txt\..", "notes.txt\." and "notes.txt\" by their
// letters, as "." and "notes.txt": each "." or "..", and a separator at the
// end, must follow a directory, as on Linux.  False with errno set when one
// does not.
bool dots_follow_directories(const std::string& path) {
  constexpr std::string_view separators = "/\\";
  for (std::size_t at = path.find_first_of(separators); at != std::string::npos;
       at = path.find_first_of(separators, at + 1)) {
    const std::string_view before = std::string_view(path).substr(0, at);
    const std::size_t next = path.find_first_of(separators, at + 1);
    const std::string_view name =
        std::string_view(path).substr(at + 1, next == std::string::npos ? next : next - at - 1);
    // A name of its own, not a drive ("C:") or a root ("\\server").
    const bool plain_before =
        !before.empty() && separators.find(before.back()) == std::string_view::npos && before.back() != ':';
    if (plain_before && (name.empty() || name == "." || name == "..") && !is_directory(std::string(before))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string native_separators(std::string path) {
  const std::size_t first = path.find_first_of("/\\");
  if (first != std::string::npos) {
    const char kind = path[first];
    std::replace(path.begin(), path.end(), kind == '/' ? '\\' : '/', kind);
  }
  return path;
}

bool path_exists(const std::string& path) {
  // Windows drops the blanks and dots that end a name, so "bbs " would be
  // found as "bbs": a name that ends so exists nowhere as it is written.
  const std::size_t last = path.find_last_of("/\\:");
  const std::string_view name = std::string_view(path).substr(last == std::string::npos ? 0 : last + 1);
  if (name != "." && name != ".." && !name.empty() && (name.back() == ' ' || name.back() == '.')) {
    errno = ENOENT;
    return false;
  }
  if (names_device(path)) {
    errno = device_error;
    return false;
  }
  if (!dots_follow_directories(path)) return false;
  const std::wstring wide = widen(path);
  if (wide.empty()) {
    errno = ENOENT;
    return false;
  }
  if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  errno = errno_of(::GetLastError());
  return false;
}

std::optional<std::string> case_path(const std::string& path) { return path; }

lock_state try_lock(int fd) {
  OVERLAPPED whole{};
  constexpr DWORD every_byte = MAXDWORD;
  if (::LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, every_byte, every_byte,
                   &whole)) {
    return lock_state::taken;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION) return lock_state::held;
  errno = errno_of(error);
  return lock_state::unavailable;
}

unsigned usable_cpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

void fill_standard_streams() {
  constexpr DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int standard = 0; standard <= 2; ++standard) {
    // A stream started without a handle has none, a null one, or the C
    // runtime's mark of none (-2).
    const intptr_t handle = ::_get_osfhandle(standard);
    if (handle != -1 && handle != -2 && handle != 0) continue;
    const int null = ::_open("NUL", _O_RDONLY | _O_BINARY);
    if (null < 0) continue;
    if (null != standard) {
      ::_dup2(null, standard);
      ::_close(null);
    }
    ::SetStdHandle(handles[standard], handle_of(standard));
  }
}

// Descriptor 0 itself: a program started without standard input has a
// stdin stream that names none, even once the null device is put there.
int input_fd() {
  ::_setmode(0, _O_BINARY);
  return 0;
}

}  // namespace dos::sys
