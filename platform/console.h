// The console of both programs: standard output with plain "\n" line ends,
// and line input from standard input.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Call once at program start: a closed pipe on standard output must show as
// a failed write, not end the program unseen.
void init();

void out(std::string_view text);
[[gnu::format(printf, 1, 2)]] void outf(const char* format, ...);

// Writes out pending output; false when any output so far has failed.
bool flush();

// Flushes the output (a prompt must be visible), then reads one line of
// standard input without its line end.  False when standard input has ended.
bool readline(std::string& line);

// Standard error, used only when standard output itself has failed.
void errorout(std::string_view text);

}  // namespace console
