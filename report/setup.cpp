#include "report/setup.h"

#include <string_view>

#include "platform/console.h"

namespace {

constexpr const char* dirname = "conftaly.dir";

// A directory name as the text it was typed or stored in: a zero byte ends it.
std::string nameof(std::string_view line) { return std::string(line.substr(0, line.find('\0'))); }

// Asks until the answer names something that exists; none when the input
// ends first.
std::optional<std::string> askdir(dos::textreader& in, const char* prompt) {
  std::string answer;
  for (;;) {
    console::out(prompt);
    if (!console::readline(in, answer)) return std::nullopt;
    console::out("\n");
    std::string name = nameof(answer);
    if (dos::exists(name)) return name;
    errmsg(msg::nodir);
  }
}

}  // namespace

std::optional<msg> setupdirs(dos::textreader& in) {
  const std::optional<std::string> bbsdir = askdir(in, "     Input the name of the primary Wildcat directory: ");
  if (!bbsdir) return msg::inputended;
  const std::optional<std::string> gatewaydir = askdir(in, "     Input the name of the wcUUCP directory: ");
  if (!gatewaydir) return msg::inputended;
  // Written beside the old file and renamed into place, so a full disk never
  // leaves a half-written directory file.
  dos::textwriter file;
  if (file.createreplacement(dirname)) file.write(*bbsdir + "\n" + *gatewaydir + "\n");
  if (!file.finish()) return msg::dirwrite;
  console::out("     Configuration is complete!\n");
  return std::nullopt;
}

std::optional<dirpaths> loaddirs() {
  dos::textreader file;
  if (!file.open(dirname)) return std::nullopt;
  std::string bbsdir;
  std::string gatewaydir;
  if (file.readline(bbsdir)) file.readline(gatewaydir);
  bbsdir = nameof(bbsdir);
  gatewaydir = nameof(gatewaydir);
  return dirpaths{bbsdir + "\\confdesc.dat", gatewaydir + "\\newsgrps.dat", gatewaydir + "\\WCUUCP.LOG"};
}
