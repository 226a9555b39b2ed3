// The directory file conftaly.dir: the board's directory and the gateway's,
// asked for by the setup dialogue and read at the start of every report run.
#pragma once

#include <optional>
#include <string>

#include "platform/dosfile.h"
#include "report/errmsg.h"

// The paths of the three outside files, composed from conftaly.dir.
struct dirpaths {
  std::string confdescpath;
  std::string newsgrpspath;
  std::string logpath;
};

// The dialogue of option -p, its answers read from `in`; it writes
// conftaly.dir.  None when done, else the message it failed with (17, 18).
std::optional<msg> setupdirs(dos::textreader& in);

// Reads conftaly.dir and composes the paths; none (message 16) when the
// file cannot be opened.
std::optional<dirpaths> loaddirs();
