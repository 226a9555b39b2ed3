// CONFTALY: per conference, the messages that the mail and news gateway
// exported and imported since the last run.
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/logscan.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/state.h"

int main(int argc, char** argv) {
  console::init();
  if (argc < 2) {
    usage();
    endrun(0);
  }
  std::vector<std::string_view> args(argv + 1, argv + argc);
  sortargs(args);
  run.opts.sortmode = 1;
  for (std::string_view arg : args) parseopt(arg);
  if (run.opts.emailconf == 0) errmsg(err::cmdline, true);
  if (!loadconf(run.opts.emailconf)) errmsg(err::loadconf, true);
  const int result = scanlog();
  if (result != 0) errmsg(result, true);
  printtable();
  endrun(0);
}
