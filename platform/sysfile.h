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
  read,    // read-only
  update,  // write-only, created when absent, never truncated
  create,  // write-only, created when absent, emptied when present
};

// Every file is opened untranslated (binary) and not inherited by children.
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
};
std::optional<fileinfo> infoof(int fd);

// The file's data on disk.
bool syncfile(int fd);

// `from` takes the place of `to` in one step.
bool replacefile(const std::string& from, const std::string& to);
void removefile(const std::string& path);

// Whether a file or directory of this name exists (no access test).
bool pathexists(const std::string& path);

// The spelling to open for a host path: the one given where the file system
// is case-blind itself; else the given one when it exists, else a
// case-variant in its directory (the lowest in byte order).
std::string casepath(const std::string& path);

// Standard input, read untranslated.
int inputfd();

}  // namespace dos::sys
