#include "report/errmsg.h"

#include <string_view>

#include "history/turns.h"
#include "platform/console.h"

namespace {

std::string_view messagetext(msg code) {
  switch (code) {
    case msg::loadconf: return "Couldn't load configuration file\n";
    case msg::logprocess: return "Couldn't process the log file\n";
    case msg::cfgwrite: return "Couldn't write the configuration file\n";
    case msg::confcount: return "Invalid conference count\n";
    case msg::space: return "Insufficient space\n";
    case msg::getconf: return "Problem in getconf()\n";
    case msg::confrange: return "Conference number out of range\n";
    case msg::histwrite: return "Error writing the history file\n";
    case msg::cmdline: return "Command line contains an error or unrecognized argument\n";
    case msg::logload: return "Couldn't load the log file\n";
    case msg::noevents: return {};  // the banner, below
    case msg::namemissing: return "Conference name missing in the configuration file\n";
    case msg::cfgread: return "Couldn't read back the configuration file\n";
    case msg::output: return "Couldn't write the report\n";
    case msg::nodir: return "\n   The specified directory does not exist. Please try again.\n\n";
    case msg::dirmissing:
      return "\nCONFTALY.DIR not found.\n"
             "Execute the program with the -p option to create this file.\n";
    case msg::dirwrite: return "\nCONFTALY.DIR could not be written.\n";
    case msg::inputended: return "\nInput ended before the configuration was complete.\n";
    case msg::turnmissed: return turnmissedtext;
    case msg::histstore: return "Couldn't store the history file after the report\n";
    case msg::ledgerwrite: return "Couldn't add the report to the ledger conftaly.csv\n";
  }
  return {};
}

}  // namespace

void errmsg(msg code, eventtime lastcaptured) {
  if (code == msg::noevents) {
    console::outf("\n\n    CONFTALY Version %s\n\n", version);
    console::out("No new events were found since last execution\n");
    console::outf("Last captured event was %s", datetext(lastcaptured).c_str());
  } else if (code == msg::output || code == msg::histstore || code == msg::ledgerwrite) {
    // Standard output is what failed, or it holds the whole report already.
    console::errorout(messagetext(code));
  } else {
    console::out(messagetext(code));
  }
}
