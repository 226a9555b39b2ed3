// A file call that failed, and how its cause is told.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// The error of a file that is there but is no regular file (a FIFO, a
// device, a socket), which the programs never read or replace: no number
// of the system's says so.
inline constexpr int not_regular = -1;

// Whether an open's error means that nothing of that name is there: a path
// through a plain file, or one longer than the system can hold, names
// nothing either.
bool absent(int error);

// A system call on a file that failed: the path the file was opened by and
// the system's error number (or not_regular).
struct fault {
  std::string path;
  int error = 0;
  bool operator==(const fault&) const = default;
};

// "path: reason", the cause of a failure as standard error tells it.
std::string describe(const fault& failure);

// Why a name that holds a zero byte opens nothing, told by what is seen of it.
fault names_nothing(std::string_view dos_path);

}  // namespace dos
