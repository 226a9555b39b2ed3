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

// How a step of the dialogue ended: none when it went through, else the
// message it failed with (17, 18) and, when a call failed, why.
struct setupend {
  std::optional<msg> failure;
  std::optional<dos::fault> cause;
};

// The dialogue's two answers, both naming something that exists.
struct setupanswers : setupend {
  std::string bbsdir;
  std::string gatewaydir;
};

// The questions of option -p, answered from `in`.  An accepted directory
// that lacks a file that a report run reads from it is warned of on
// standard error.
setupanswers askdirs(dos::textreader& in);

// Writes the answers to conftaly.dir and says that the configuration is
// complete.
setupend writedirs(const setupanswers& answers);

// The paths of conftaly.dir, or none (message 16) with why the file could
// not be opened or read.
struct dirsread {
  std::optional<dirpaths> paths;
  std::optional<dos::fault> failure;
};
dirsread loaddirs();
