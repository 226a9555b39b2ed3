// Numbered messages: every failure of CONFTALY is reported through errmsg,
// and the number of a fatal one is the program's exit status.
#pragma once

#include <cstdint>

#include "history/history.h"

// Shown in the report's title line and in the banner of message 11.
constexpr const char* version = CONFTALY_VERSION;

enum class msg : std::uint8_t {
  loadconf = 1,      // the conference table could not be loaded
  logprocess = 2,    // the log ends inside a gateway run
  cfgwrite = 3,      // conftaly.cfg cannot be written
  confcount = 4,     // the count line is out of range
  space = 5,         // the table cannot be allocated
  getconf = 6,       // an entry of conftaly.cfg is rejected
  confrange = 7,     // a conference number is out of range
  histwrite = 8,     // conftaly.his cannot be written
  cmdline = 9,       // unrecognised argument or no -e number
  logload = 10,      // the log cannot be opened
  noevents = 11,     // no new gateway run
  namemissing = 12,  // conftaly.cfg ends before a name line
  cfgread = 13,      // conftaly.cfg cannot be read back
  output = 14,       // standard output cannot be written
  nodir = 15,        // a typed directory does not exist
  dirmissing = 16,   // conftaly.dir cannot be opened
  dirwrite = 17,     // conftaly.dir cannot be written
  inputended = 18,   // standard input ended during the setup
  turnmissed = 19,   // another run held the directory's lock for the whole wait
  histstore = 20,    // the history file could not be put in place after the report
  ledgerwrite = 21,  // the report's rows could not be added to conftaly.csv
};

// The exit status of a run that ends with `code`.
constexpr int status(msg code) { return static_cast<int>(code); }

// Prints the message of `code`.  The banner of message 11 shows
// `lastcaptured`, the last gateway run captured before.
void errmsg(msg code, eventtime lastcaptured = 0);

// The program's name on standard error, where a failure's cause goes.
constexpr const char* programname = "conftaly";
