/*
 * Turns a message number into the words the user sees and picks the stream they go to. A fixed
 * text is looked up by code and printed unchanged, while the "no new events" banner is built on
 * the spot because it carries a version and a date. Printing does not end the program: control
 * returns to the caller.
 */
#include "report/errmsg.h"

#include <string_view>

#include "platform/console.h"
#include "platform/dirlock.h"

namespace {

// There is no default case, so a compiler's switch warning can point out an enumerator added
// without a text.
std::string_view message_text(msg code) {
  switch (code) {
    case msg::load_conf: return "Couldn't load configuration file\n";
    case msg::log_process: return "Couldn't process the log file\n";
    case msg::cfg_write: return "Couldn't write the configuration file\n";
    case msg::conf_count: return "Invalid conference count\n";
    case msg::space: return "Insufficient space\n";
    case msg::get_conf: return "Problem in getconf()\n";
    case msg::conf_range: return "Conference number out of range\n";
    case msg::hist_write: return "Error writing the history file\n";
    case msg::cmd_line: return "Command line contains an error or unrecognized argument\n";
    case msg::log_load: return "Couldn't load the log file\n";
    case msg::no_events: return {};  // the banner, below
    case msg::name_missing: return "Conference name missing in the configuration file\n";
    case msg::cfg_read: return "Couldn't read back the configuration file\n";
    case msg::output: return "Couldn't write the report\n";
    case msg::no_dir: return "\n   The specified directory does not exist. Please try again.\n\n";
    case msg::dir_missing:
      return "\nCONFTALY.DIR not found.\n"
             "Execute the program with the -p option to create this file.\n";
    case msg::dir_write: return "\nCONFTALY.DIR could not be written.\n";
    case msg::input_ended: return "\nInput ended before the configuration was complete.\n";
    case msg::turn_missed: return turn_missed_text;
    case msg::hist_store: return "Couldn't store the history file after the report\n";
    case msg::ledger_write: return "Couldn't add the report to the ledger conftaly.csv\n";
    case msg::hist_read: return "Couldn't read the history file\n";
  }
  // Reached only by a value outside the enumerators, such as 0, since the numbers start at 1.
  return {};
}

}  // namespace

// `last_captured` matters to no_events alone; other codes ignore it.
void err_msg(msg code, event_time last_captured) {
  if (code == msg::no_events) {
    console::out_f("\n\n    CONFTALY Version %s\n\n", version);
    console::out("No new events were found since last execution\n");
    // No line end is added after the date here.
    console::out_f("Last captured event was %s", date_text(last_captured).c_str());
  } else if (code == msg::output || code == msg::hist_store || code == msg::ledger_write) {
    // Standard output is what failed, or it holds the whole report already.
    console::error_out(message_text(code));
  } else {
    // hist_write (8) comes here, for example, while hist_store (20) takes the branch above.
    console::out(message_text(code));
  }
}
