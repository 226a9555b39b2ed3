// The directory file conftaly.dir: the board's directory and the gateway's,
// asked for by the setup dialogue and read at the start of every report run.
#pragma once

#include <optional>
#include <string>

#include "platform/fault.h"
#include "platform/textreader.h"
#include "report/errmsg.h"

// The paths of the three outside files, composed from conftaly.dir.
struct dir_paths {
  std::string confdesc_path;
  std::string newsgrps_path;
  std::string log_path;
};

// How a step of the dialogue ended: none when it went through, else the
// message it failed with (17, 18) and, when a call failed, why.
struct setup_end {
  std::optional<msg> failure;
  std::optional<dos::fault> cause;
};

// The dialogue's two answers, both naming something that exists.
struct setup_answers : setup_end {
  std::string bbs_dir;
  std::string gateway_dir;
};

// The questions of option -p, answered from `in`.  An accepted directory
// that lacks a file that a report run reads from it is warned of on
// standard error.
setup_answers ask_dirs(dos::text_reader& in);

// Writes the answers to conftaly.dir and says that the configuration is
// complete.
setup_end write_dirs(const setup_answers& answers);

// The paths of conftaly.dir, or none (message 16) with why the file could
// not be opened or read.
struct dirs_read {
  std::optional<dir_paths> paths;
  std::optional<dos::fault> failure;
};
dirs_read load_dirs();
