// The console of both programs: standard output with plain "\n" line ends
// (CR LF on Windows, where text files have them), and line input from
// standard input.
#pragma once

#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/textreader.h"

namespace console {

// Whether a program's argument asks for its usage text (--help, -h, -?,
// /?) or its version (--version), as users of command-line tools expect.
bool is_help(std::string_view arg);
bool is_version(std::string_view arg);

// Where a program's manual is, as its help names it: "conftaly(1)", or on
// Windows, where the ZIP holds the manuals as text, "conftaly.txt".
std::string manual_name(std::string_view program);

// Call once at program start, before any file is opened or output written:
// a standard stream the program was started without is never a file of the
// run's, and a closed pipe on standard output must show as a failed write,
// not end the program unseen.
void init();

void out(std::string_view text);
[[gnu::format(printf, 1, 2)]] void out_f(const char* format, ...);

// Writes out pending output; false when any output so far has failed.
bool flush();

// flush(), and where standard output is a file (a bulletin), its bytes
// synced to disk: what a run has delivered once it moves its history on.
bool deliver();

// A reader of standard input, for the one part of a run that asks.
dos::text_reader input();

// Flushes the output (a prompt must be visible), then reads one line of
// `in` without its line end.  False when the input has ended.
bool read_line(dos::text_reader& in, std::string& line);

// Standard error: a failure's cause, and the failure of standard output.
void error_out(std::string_view text);

// One line on standard error: the program's name, then `text`.
void tell(std::string_view program, std::string_view text);

// A failure's cause on standard error: "program: path: reason".
void tell_cause(std::string_view program, const dos::fault& failure);

}  // namespace console
