// The system's file calls that the file layer and the history file make,
// behind one set of functions: POSIX descriptors on Linux, the C runtime's
// descriptors and the Win32 API on Windows.  Every path is a host path
// (hostpath()/findpath() have been applied); a failure gives -1 or false and
// leaves the cause in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dos::sys {

enum class openmode {
  read,       // read-only
  createnew,  // write-only, created; fails when anything of that name is there (a link too)
  readwrite,  // read and write, created when absent, never truncated
};

// Every file is opened untranslated (binary) and not inherited by children,
// and without waiting: the open of a FIFO that has no writer, or no reader,
// never blocks (its reads and writes may).
int openfile(const std::string& path, openmode mode);
bool closefile(int fd);

// One read or write of at most `count` bytes (interrupted calls retried):
// the count moved, 0 at the end of a file, -1 after an error.
long long readsome(int fd, void* buf, std::size_t count);
long long writesome(int fd, const void* buf, std::size_t count);
long long readat(int fd, void* buf, std::size_t count, std::uint64_t offset);
long long writeat(int fd, const void* buf, std::size_t count, std::uint64_t offset);

struct fileinfo {
  bool directory = false;
  bool regular = false;
  std::uint64_t size = 0;
  unsigned permissions = 0;  // POSIX's mode bits; 0 on Windows
};
std::optional<fileinfo> infoof(int fd);
// The same of a path, following symbolic links.
std::optional<fileinfo> infoat(const std::string& path);

// Whether this run may write the existing file: the access test that a
// rename onto it would not make.  Asks without opening it, where opening
// would stand in the way of another program that holds it.
bool maywrite(const std::string& path);

// Gives the file the permission bits of another (POSIX; nothing on Windows).
void setpermissions(int fd, unsigned permissions);

// The file's data on disk.
bool syncfile(int fd);

// Cuts the file to `size` bytes.
bool truncatefile(int fd, std::uint64_t size);

// `from` takes the place of `to` in one step.
bool replacefile(const std::string& from, const std::string& to);
// The file a path names, through any symbolic links: what a replacement
// must be written beside, so that the link stays.  The path itself when it
// is no link, or its target cannot be found.
std::string linkedpath(const std::string& path);
void removefile(const std::string& path);

// Whether a file or directory of this name exists (no access test).
bool pathexists(const std::string& path);

// The spelling to open for a host path: the one given where the file system
// is case-blind itself; else the given one when it exists, else a
// case-variant in its directory (the lowest in byte order), else the given
// one.  None, with errno set, when the look-up itself failed (a failing
// disk, a stale network share): that is no answer to whether it exists.
std::optional<std::string> casepath(const std::string& path);

enum class lockstate {
  taken,        // this run holds the lock now
  held,         // another holds it
  unavailable,  // the file system has no such locks, or the call failed
};
// Tries once, without waiting, to take an exclusive lock on the open file;
// it is let go when the file is closed or the program ends.
lockstate trylock(int fd);

// The CPUs this process may run on: its affinity set, as taskset or a
// container gives it; at least 1.
unsigned usablecpus();

// Standard input, read untranslated.
int inputfd();

}  // namespace dos::sys
