// The system's file calls that the file layer and the history file make,
// behind one set of functions: POSIX descriptors on Linux, the C runtime's
// descriptors and the Win32 API on Windows.  Every path is a host path
// (host_path()/findpath() have been applied); a failure gives -1 or false and
// leaves the cause in errno.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fault.h"

namespace dos::sys {

enum class openmode {
  read,        // read-only
  create_new,  // write-only, created; fails when anything of that name is there (a link too)
  read_write,  // read and write, created when absent, never truncated
};

// Every file is opened untranslated (binary) and not inherited by children,
// and without waiting: the open of a FIFO that has no writer, or no reader,
// never blocks (its reads and writes may).
int open_file(const std::string& path, openmode mode);
bool close_file(int fd);

// One read or write of at most `count` bytes (interrupted calls retried):
// the count moved, 0 at the end of a file, -1 after an error.
long long read_some(int fd, void* buf, std::size_t count);
long long write_some(int fd, const void* buf, std::size_t count);
long long read_at(int fd, void* buf, std::size_t count, std::uint64_t offset);
long long write_at(int fd, const void* buf, std::size_t count, std::uint64_t offset);

struct file_info {
  bool directory = false;
  bool regular = false;
  std::uint64_t size = 0;
  unsigned permissions = 0;  // POSIX's mode bits; 0 on Windows
};
std::optional<file_info> info_of(int fd);
// The error of a file that is there but is no regular file: EISDIR for a
// directory, else not_regular.
inline int irregular_error(const file_info& info) { return info.directory ? EISDIR : not_regular; }
// The same of a path, following symbolic links.
std::optional<file_info> info_at(const std::string& path);

// Whether this run may write the existing file: the access test that a
// rename onto it would not make.  Asks without opening it, where opening
// would stand in the way of another program that holds it.
bool may_write(const std::string& path);

// Gives the file the permission bits of another (POSIX; nothing on Windows).
void set_permissions(int fd, unsigned permissions);

// The file's data on disk.
bool sync_file(int fd);
// Starts writing the file's new bytes to disk, without waiting for them,
// so that a later sync_file has little left to wait for; where the system
// has no such call, nothing.
void start_sync(int fd);

// Cuts the file to `size` bytes.
bool truncate_file(int fd, std::uint64_t size);

// `from` takes the place of `to` in one step.
bool replace_file(const std::string& from, const std::string& to);
// The file a path names, through any symbolic links: what a replacement
// must be written beside, so that the link stays.  The path itself when it
// is no link, or its target cannot be found.
std::string linked_path(const std::string& path);
void remove_file(const std::string& path);

// A DOS path with the separators of this system: "\\" becomes "/" on Linux;
// Windows takes both, so there every separator takes the kind of the
// first, the one the sysop typed, and a message shows the path in one kind.
std::string native_separators(std::string path);

// Whether a file or directory of this name exists (no access test).  On
// Windows a device's name (NUL, CON, COM1) is none, with errno
// device_error, and a "." or ".." after a plain file is none (ENOTDIR), as
// on Linux, where Windows alone would take "notes.txt\.." for ".".
bool path_exists(const std::string& path);

// errno of path_exists() for a device's name: no number of the system's
// says so.
inline constexpr int device_error = -2;

// The spelling to open for a host path: the one given where the file system
// is case-blind itself; else the given one when it exists, else a
// case-variant in its directory (the lowest in byte order), else the given
// one.  None, with errno set, when the look-up itself failed (a failing
// disk, a stale network share): that is no answer to whether it exists.
std::optional<std::string> case_path(const std::string& path);

enum class lock_state {
  taken,        // this run holds the lock now
  held,         // another holds it
  unavailable,  // the file system has no such locks, or the call failed: errno tells
};
// Tries once, without waiting, to take an exclusive lock on the open file;
// it is let go when the file is closed or the program ends.
lock_state try_lock(int fd);

// The CPUs this process may run on: its affinity set, as taskset or a
// container gives it; at least 1.
unsigned usable_cpus();

// Standard input, read untranslated.
int input_fd();

// Puts the null device on each of the standard descriptors 0, 1 and 2 (on
// Windows the standard handles too) that the program was started without,
// so that no file it opens later takes one of them and gets what it prints.
// Output and error are opened for reading only: every write to them fails,
// as a write to a closed stream does; input reads as empty.
void fill_standard_streams();

}  // namespace dos::sys
