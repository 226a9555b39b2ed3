// Numbered messages: every failure of CONFTALY is reported through err_msg,
// and the number of a fatal one is the program's exit status.
#pragma once

#include <cstdint>

#include "history/history.h"

// Shown in the report's title line and in the banner of message 11.
constexpr const char* version = CONFTALY_VERSION;

enum class msg : std::uint8_t {
  load_conf = 1,      // the conference table could not be loaded
  log_process = 2,    // the log ends inside a gateway run
  cfg_write = 3,      // conftaly.cfg cannot be written
  conf_count = 4,     // the count line is out of range
  space = 5,          // the table cannot be allocated
  get_conf = 6,       // an entry of conftaly.cfg is rejected
  conf_range = 7,     // a conference number is out of range
  hist_write = 8,     // conftaly.his cannot be written
  cmd_line = 9,       // unrecognised argument or no -e number
  log_load = 10,      // the log cannot be opened
  no_events = 11,     // no new gateway run
  name_missing = 12,  // conftaly.cfg ends before a name line
  cfg_read = 13,      // conftaly.cfg cannot be read back
  output = 14,        // standard output cannot be written
  no_dir = 15,        // a typed directory does not exist
  dir_missing = 16,   // conftaly.dir cannot be opened
  dir_write = 17,     // conftaly.dir cannot be written
  input_ended = 18,   // standard input ended during the setup
  turn_missed = 19,   // another run held the directory's lock for the whole wait
  hist_store = 20,    // the history file could not be put in place after the report
  ledger_write = 21,  // the report's rows could not be added to conftaly.csv
  hist_read = 22,     // conftaly.his is there but cannot be read
};

// The exit status of a run that ends with `code`.
constexpr int status(msg code) { return static_cast<int>(code); }

// Prints the message of `code`.  The banner of message 11 shows
// `last_captured`, the last gateway run captured before.
void err_msg(msg code, event_time last_captured = 0);

// The program's name on standard error, where a failure's cause goes.
constexpr const char* program_name = "conftaly";
