/*
 * Converts DOS spellings to host paths before handing them to the system layer, and builds
 * little-endian numbers by shifts, so the host's byte order plays no part.
 */
#include "platform/dosfile.h"

#include <cerrno>

#include "platform/sysfile.h"

namespace dos {

std::string host_path(std::string_view dos_path) { return sys::native_separators(std::string(dos_path)); }

std::optional<std::string> find_path(std::string_view dos_path) { return sys::case_path(host_path(dos_path)); }

bool holds_zero(std::string_view dos_path) { return dos_path.find('\0') != std::string_view::npos; }

bool exists(std::string_view dos_path) {
  if (holds_zero(dos_path)) {
    // No system call sets errno on this path, and callers read it after false.
    errno = ENOENT;
    return false;
  }
  return sys::path_exists(host_path(dos_path));
}

std::uint16_t get_le16(std::span<const unsigned char> bytes) {
  // The caller must supply two bytes, as nothing checks the span: 34 12 gives 0x1234.
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t get_le32(std::span<const unsigned char> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void put_le32(std::uint32_t value, std::span<unsigned char, 4> bytes) {
  for (unsigned char& b : bytes) {
    b = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace dos
