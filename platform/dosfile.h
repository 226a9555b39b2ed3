// The DOS file conventions of the board's files, on POSIX systems and Windows.
//
// Paths: a "\" stands for "/", and a file name that does not exist with its
// exact spelling is looked up case-blind in its directory, because a board
// copied over from DOS has CONFDESC.DAT where the programs ask for
// confdesc.dat.  Text files: CR LF ends a written line; a read takes CR LF
// and LF alike as a line end (delivered as one LF) and a Ctrl-Z byte as the
// end of the text.  Binary values are little-endian whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dos {

// Bytes of a log read at a time.
inline constexpr std::size_t read_block = 64 * 1024;

// Bytes of a small text file (the program's own files, the console) read
// or written at a time: the buffer of a run's small files stays small.
inline constexpr std::size_t text_block = 16 * 1024;

// The byte that ends a DOS text.
inline constexpr char ctrlz = 0x1A;

// "\" becomes "/", nothing else changes: "bbs\confdesc.dat" is
// bbs/confdesc.dat, and "\confdesc.dat" lies in the root directory.  On
// Windows, which takes both, every separator becomes the kind of the first
// instead: "C:\WCUUCP/WCUUCP.LOG" is C:\WCUUCP\WCUUCP.LOG.
std::string host_path(std::string_view dos_path);

// The host path to open for `dos_path`: the exact spelling when it exists,
// else an entry of the same directory whose name differs only in letter case
// (the lowest in byte order when there are several), else the exact spelling.
// On Windows, whose file systems are case-blind themselves, the exact spelling.
// None, with errno set, when the look-up failed: not knowing is no absence.
std::optional<std::string> find_path(std::string_view dos_path);

// Whether a file or directory of this name exists (no access test); when
// not, errno tells why.
bool exists(std::string_view dos_path);

// A name holding a zero byte would name only its beginning: it names nothing.
bool holds_zero(std::string_view dos_path);

// Little-endian fields, byte by byte.
std::uint16_t get_le16(std::span<const unsigned char> bytes);
std::uint32_t get_le32(std::span<const unsigned char> bytes);
void put_le32(std::uint32_t value, std::span<unsigned char, 4> bytes);

}  // namespace dos
