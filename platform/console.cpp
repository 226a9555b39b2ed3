#include "platform/console.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dosfile.h"

namespace console {

namespace {

bool failed = false;

dos::textreader& input() {
  static dos::textreader reader = [] {
    dos::textreader r;
    r.attach(STDIN_FILENO);
    return r;
  }();
  return reader;
}

}  // namespace

void init() {
  static bool done = false;
  if (done) return;  // the buffer is set only before any output
  done = true;
  std::signal(SIGPIPE, SIG_IGN);
  static char buffer[64 * 1024];
  // Touched now, so the memory a run takes does not depend on how much it prints.
  std::memset(buffer, 0, sizeof buffer);
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void out(std::string_view text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failed = true;
}

void outf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (std::vfprintf(stdout, format, args) < 0) failed = true;
  va_end(args);
}

bool flush() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) failed = true;
  return !failed;
}

bool readline(std::string& line) {
  flush();
  return input().readline(line);
}

void errorout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) return;
  std::fflush(stderr);
}

}  // namespace console
