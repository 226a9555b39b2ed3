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
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Little-endian fields, byte by byte.
std::uint16_t get_le16(std::span<const unsigned char> bytes);
std::uint32_t get_le32(std::span<const unsigned char> bytes);
void put_le32(std::uint32_t value, std::span<unsigned char, 4> bytes);

// A file descriptor that closes itself.
class fd_handle {
 public:
  fd_handle() = default;
  explicit fd_handle(int fd) : fd_(fd) {}
  fd_handle(const fd_handle&) = delete;
  fd_handle& operator=(const fd_handle&) = delete;
  fd_handle(fd_handle&& other) noexcept : fd_(other.release()) {}
  fd_handle& operator=(fd_handle&& other) noexcept;
  ~fd_handle();
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  // Closes now; false when the close reports an error.
  bool close();

 private:
  int fd_ = -1;
};

// A file opened for reading: the descriptor, the path it was opened by, and
// when it is not open (a directory, or the open failed), why.
struct opened_file {
  fd_handle fd;
  std::string path;
  int error = 0;
  std::uint64_t size = 0;  // the length when it was opened

  // Why it is not open; none when it is.
  std::optional<fault> failure() const {
    if (fd.is_open()) return std::nullopt;
    return fault{path, error};
  }
};

// Opens a regular file read-only, untranslated; a directory fails with
// EISDIR and any other kind of file with not_regular, before a byte is read.
opened_file open_read(std::string_view dos_path);

// A binary file read with explicit offsets.
class binary_file {
 public:
  bool open(std::string_view dos_path);
  bool is_open() const { return fd_.is_open(); }
  // Length in bytes when it was opened; 0 when not open.
  std::uint64_t length() const { return length_; }
  // Reads up to out.size() bytes at `offset`; gives the count read, fewer
  // at the end of the file or after a read error.
  std::size_t read_at(std::uint64_t offset, std::span<unsigned char> out) const;
  // Why the file could not be opened, or the first read that failed.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  fd_handle fd_;
  std::string path_;
  std::uint64_t length_ = 0;
  mutable std::optional<fault> failure_;
};

// Reads a DOS text file in bounded pieces.
class text_reader {
 public:
  text_reader();
  bool open(std::string_view dos_path);
  // Reads from an already open descriptor (standard input); not owned.
  void attach(int fd);
  bool is_open() const { return fd_ >= 0; }

  // The next piece of at most `max_chars` characters (at least 1): it stops
  // after a line end, which is kept as one LF.  Empty at the end of the text.
  // The view stays valid until the next call.
  std::string_view read_piece(std::size_t max_chars);

  // The next whole line, however long, without its line end.  False at the
  // end of the text, when nothing at all is left.
  bool read_line(std::string& line);

  // Passes over the rest of the current line, its line end included.
  void skip_line();

  // Why the file could not be opened, or the read that failed: the text
  // then ends there, but it did not end as a text ends.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  // read_line() and skip_line() take lines in pieces of this size.
  static constexpr std::size_t line_chunk = 4096;

  static constexpr std::size_t none = std::string_view::npos;

  bool fill(std::size_t wanted);

  fd_handle owned_;
  int fd_ = -1;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;  // no more bytes come from the descriptor
  std::string path_;
  std::optional<fault> failure_;
};

// A file of the program's own that only grows at its end (a ledger of
// records), created when absent; a regular file only.  Each append is one
// write followed by a sync, and an append that went wrong can be cut away.
class growing_file {
 public:
  bool open(std::string_view dos_path);
  std::uint64_t size() const { return size_; }
  // Reads up to out.size() bytes at `offset`; the count read, or none after
  // a read error.
  std::optional<std::size_t> read_at(std::uint64_t offset, std::span<char> out);
  // Writes `bytes` at the end, and syncs the file unless told not to (a
  // write in parts syncs with its last).
  bool append(std::string_view bytes, bool synced = true);
  // Cuts the file back to `size` bytes, synced.
  bool cut(std::uint64_t size);
  const std::string& path() const { return path_; }
  // The first call that failed.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  bool fail();

  fd_handle fd_;
  std::string path_;
  std::uint64_t size_ = 0;
  std::optional<fault> failure_;
};

// A file written beside the one it replaces, as "<name>.new", and renamed
// onto it in one step: a reader meets the old content or the new one whole,
// never a part, whenever the writer stops.  A symbolic link keeps pointing
// at the file it names, and the new file takes the old one's permissions.
//
// Where the directory refuses the new file or the rename (a read-only
// directory, a sticky one where the file is another user's) but the file
// itself may be written, it is written in place, as a program that knows no
// replacement would: its new content is held until commit(), then written
// over it from the start, cut to its length and synced.  A run stopped in
// the middle of that write leaves a part-written file.
class replacement {
 public:
  replacement() = default;
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;
  ~replacement() { abandon(); }

  // Opens the scratch file for `dos_path` (an existing case-variant of the
  // name is the one replaced).  An existing file that this run may not
  // write, or that is no regular file, is not replaced: false, with why.
  bool create(std::string_view dos_path);
  bool write(std::string_view bytes);
  // Syncs and closes the scratch file: its content is safe on disk, and
  // only the rename is left.  Written in place, nothing is written yet.
  bool seal();
  // Renames the sealed scratch file onto the file it replaces, or writes
  // the file in place.
  bool commit();
  bool sealed() const { return sealed_; }
  // Removes a scratch file that was never put in place; a file to be
  // written in place is left as it is.
  void abandon();
  // The first call that failed.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  bool fail(const std::string& path);
  // Opens the file itself to be written in place.
  bool open_in_place();
  // The sealed scratch file's content taken back, to be written in place.
  bool take_back_scratch();
  bool write_in_place();

  fd_handle fd_;
  std::string target_;   // host path the scratch file is renamed onto
  std::string scratch_;  // host path of the scratch file while it exists
  bool existing_ = false;
  // Written in place: the file itself, open for writing, and what is
  // written over it at commit().
  fd_handle in_place_;
  std::string content_;
  bool sealed_ = false;
  std::optional<fault> failure_;
};

// Writes a DOS text file as a replacement: every "\n" handed over becomes
// CR LF.  Failures are remembered, and finish() reports whether everything,
// the close and the rename included, went to disk.
class text_writer {
 public:
  bool create(std::string_view dos_path) { return file_.create(dos_path); }
  void write(std::string_view text);
  // Flushes, seals and renames into place.
  bool finish();
  // The first call that failed.
  const std::optional<fault>& failure() const { return file_.failure(); }

 private:
  bool flush_buffer();

  replacement file_;
  std::string buf_;
};

}  // namespace dos
