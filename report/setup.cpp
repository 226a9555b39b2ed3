#include "report/setup.h"

#include <string>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "report/errmsg.h"
#include "report/state.h"

namespace {

constexpr const char* dirname = "conftaly.dir";

// Asks until the answer names something that exists.
std::string askdir(const char* prompt) {
  std::string answer;
  for (;;) {
    console::out(prompt);
    if (!console::readline(answer)) errmsg(err::inputended, true);
    console::out("\n");
    if (dos::exists(answer)) return answer;
    errmsg(err::nodir, false);
  }
}

}  // namespace

void setupdirs() {
  const std::string bbsdir = askdir("     Input the name of the primary Wildcat directory: ");
  const std::string gatewaydir = askdir("     Input the name of the wcUUCP directory: ");
  // Written beside the old file and renamed into place, so a full disk never
  // leaves a half-written directory file.
  dos::textwriter file;
  if (file.createreplacement(dirname)) file.write(bbsdir + "\n" + gatewaydir + "\n");
  if (!file.finish()) errmsg(err::dirwrite, true);
  console::out("     Configuration is complete!\n");
}

void loaddirs() {
  dos::textreader file;
  if (!file.open(dirname)) errmsg(err::dirmissing, true);
  std::string bbsdir;
  std::string gatewaydir;
  if (file.readline(bbsdir)) file.readline(gatewaydir);
  run.confdescpath = bbsdir + "\\confdesc.dat";
  run.logpath = gatewaydir + "\\WCUUCP.LOG";
  run.newsgrpspath = gatewaydir + "\\newsgrps.dat";
}
