#include "platform/console.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/sysfile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace console {

namespace {

// Standard output's buffer: big enough for a whole report of a small board.
constexpr std::size_t out_buffer = 64 * 1024;

}  // namespace

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?"; }

bool is_version(std::string_view arg) { return arg == "--version"; }

std::string manual_name(std::string_view program) {
#ifdef _WIN32
  return std::string(program) + ".txt";
#else
  return std::string(program) + "(1)";
#endif
}

void init() {
  dos::sys::fill_standard_streams();
#ifdef _WIN32
  // Windows has no SIGPIPE: a closed pipe is a failed write already.  The
  // line ends are written by out() itself, the same to a console, a pipe
  // and a bulletin file.
  ::_setmode(::_fileno(stdout), _O_BINARY);
#else
  std::signal(SIGPIPE, SIG_IGN);
#endif
  static char buffer[out_buffer];
  // Touched now, so the memory a run takes does not depend on how much it prints.
  std::memset(buffer, 0, sizeof buffer);
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

// A failed write sets the stream's error flag, which flush() reports.
#ifdef _WIN32
// Every "\n" goes out as CR LF, as Windows' own programs write a line.
void out(std::string_view text) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    std::fwrite(text.data(), 1, lf, stdout);
    std::fwrite("\r\n", 1, 2, stdout);
    text.remove_prefix(lf + 1);
  }
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

void out_f(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    out(std::string_view(small, static_cast<std::size_t>(length)));
  } else {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    out(std::string_view(text.data(), static_cast<std::size_t>(length)));
  }
  va_end(again);
}
#else
void out(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

void out_f(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}
#endif

bool flush() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

bool deliver() {
  if (!flush()) return false;
#ifdef _WIN32
  const int fd = ::_fileno(stdout);
#else
  const int fd = ::fileno(stdout);
#endif
  const std::optional<dos::sys::file_info> info = dos::sys::info_of(fd);
  return !info || !info->regular || dos::sys::sync_file(fd);
}

dos::text_reader input() {
  dos::text_reader reader;
  reader.attach(dos::sys::input_fd());
  return reader;
}

bool read_line(dos::text_reader& in, std::string& line) {
  flush();
  return in.read_line(line);
}

void error_out(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) return;
  std::fflush(stderr);
}

void tell(std::string_view program, std::string_view text) {
  std::string line(program);
  line.append(": ").append(text).append("\n");
  error_out(line);
}

void tell_cause(std::string_view program, const dos::fault& failure) { tell(program, dos::describe(failure)); }

}  // namespace console
