// Numbered errors: every failure of CONFTALY is reported through errmsg.
#pragma once

namespace err {
constexpr int loadconf = 1;      // the conference table could not be loaded
constexpr int logprocess = 2;    // the log ends inside a gateway run
constexpr int cfgwrite = 3;      // conftaly.cfg cannot be written
constexpr int confcount = 4;     // the count line is out of range
constexpr int space = 5;         // the table cannot be allocated
constexpr int getconf = 6;       // an entry of conftaly.cfg is rejected
constexpr int confrange = 7;     // a conference number is out of range
constexpr int histwrite = 8;     // conftaly.his cannot be written
constexpr int cmdline = 9;       // unrecognised argument or no -e number
constexpr int logload = 10;      // the log cannot be opened
constexpr int noevents = 11;     // no new gateway run
constexpr int namemissing = 12;  // conftaly.cfg ends before a name line
constexpr int cfgread = 13;      // conftaly.cfg cannot be read back
constexpr int output = 14;       // standard output cannot be written
constexpr int nodir = 15;        // a typed directory does not exist
constexpr int dirmissing = 16;   // conftaly.dir cannot be opened
constexpr int dirwrite = 17;     // conftaly.dir cannot be written
constexpr int inputended = 18;   // standard input ended during the setup
}  // namespace err

// Prints the message of `code`; when `fatal`, ends the program with `code`.
void errmsg(int code, bool fatal);

// Ends the program with `status`, writing out pending output first.  When
// the output cannot be written, it says so on standard error, puts the
// history file back and ends with err::output instead.
[[noreturn]] void endrun(int status);

#ifdef CONFTALY_FUZZING
struct runended {
  int status;
};
#endif
