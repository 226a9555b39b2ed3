#include "platform/console.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace console {

namespace {

// Standard output's buffer: big enough for a whole report of a small board.
constexpr std::size_t outbuffer = 64 * 1024;

}  // namespace

void init() {
  std::signal(SIGPIPE, SIG_IGN);
  static char buffer[outbuffer];
  // Touched now, so the memory a run takes does not depend on how much it prints.
  std::memset(buffer, 0, sizeof buffer);
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

// A failed write sets the stream's error flag, which flush() reports.
void out(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

void outf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

bool flush() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

dos::textreader input() {
  dos::textreader reader;
  reader.attach(STDIN_FILENO);
  return reader;
}

bool readline(dos::textreader& in, std::string& line) {
  flush();
  return in.readline(line);
}

void errorout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) return;
  std::fflush(stderr);
}

void tell(std::string_view program, std::string_view text) {
  std::string line(program);
  line.append(": ").append(text).append("\n");
  errorout(line);
}

void tellcause(std::string_view program, const dos::fault& failure) { tell(program, dos::describe(failure)); }

}  // namespace console
