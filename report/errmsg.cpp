#include "report/errmsg.h"

#include <cstdlib>
#include <string_view>

#include "platform/console.h"
#include "report/state.h"

namespace {

std::string_view messagetext(int code) {
  switch (code) {
    case err::loadconf: return "Couldn't load configuration file\n";
    case err::logprocess: return "Couldn't process the log file\n";
    case err::cfgwrite: return "Couldn't write the configuration file\n";
    case err::confcount: return "Invalid conference count\n";
    case err::space: return "Insufficient space\n";
    case err::getconf: return "Problem in getconf()\n";
    case err::confrange: return "Conference number out of range\n";
    case err::histwrite: return "Error writing the history file\n";
    case err::cmdline: return "Command line contains an error or unrecognized argument\n";
    case err::logload: return "Couldn't load the log file\n";
    case err::namemissing: return "Conference name missing in the configuration file\n";
    case err::cfgread: return "Couldn't read back the configuration file\n";
    case err::output: return "Couldn't write the report\n";
    case err::nodir: return "\n   The specified directory does not exist. Please try again.\n\n";
    case err::dirmissing:
      return "\nCONFTALY.DIR not found.\n"
             "Execute the program with the -p option to create this file.\n";
    case err::dirwrite: return "\nCONFTALY.DIR could not be written.\n";
    case err::inputended: return "\nInput ended before the configuration was complete.\n";
    default: return {};
  }
}

}  // namespace

void errmsg(int code, bool fatal) {
  if (code == err::noevents) {
    console::outf("\n\n    CONFTALY Version %s\n\n", version);
    console::out("No new events were found since last execution\n");
    console::outf("Last captured event was %s", datetext(run.lastevent).c_str());
  } else if (code == err::output) {
    console::errorout(messagetext(code));
  } else {
    console::out(messagetext(code));
  }
  if (fatal) endrun(code);
}

void endrun(int status) {
#ifdef CONFTALY_FUZZING
  // The fuzz targets run many inputs in one process: an ending run returns
  // to the target instead of ending it.
  console::flush();
  throw runended{status};
#endif
  if (!console::flush()) {
    console::errorout(messagetext(err::output));
    if (run.histbefore) writehist(*run.histbefore);
    std::exit(err::output);
  }
  std::exit(status);
}
