/*
 * Puts a failure into words, with two special values picked out before strerror takes the rest,
 * and tells absence from other errors.
 */
#include "platform/fault.h"

#include <cerrno>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/sysfile.h"

namespace dos {

std::string describe(const fault& failure) {
  if (failure.error == not_regular) return failure.path + ": not a regular file";
  if (failure.error == sys::device_error) return failure.path + ": the name of a device, not of a directory";
  return failure.path + ": " + std::strerror(failure.error);
}

bool absent(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }

// Only the name up to the zero byte is kept: "a", zero, "b" is told as "a".
fault names_nothing(std::string_view dos_path) { return {host_path(dos_path.substr(0, dos_path.find('\0'))), ENOENT}; }

}  // namespace dos
