#include "report/setup.h"

#include <cerrno>
#include <initializer_list>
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
    // A read that failed may have cut the answer short: no answer.
    if (!console::readline(in, answer) || in.failure()) return std::nullopt;
    console::out("\n");
    std::string name = nameof(answer);
    if (dos::exists(name)) return name;
    const int why = errno;
    errmsg(msg::nodir);
    // The path as this system took it (a drive letter typed on Linux, say)
    // and why it is not there.
    if (name.empty()) {
      console::tell(programname, "an empty answer names no directory");
    } else {
      console::tellcause(programname, dos::fault{dos::hostpath(name), why});
    }
  }
}

// A directory taken as it was typed may still be the wrong one: says which
// of the files a report run reads from it are not there, found as the run
// finds them.
void warnmissing(const std::string& dir, std::initializer_list<const char*> files) {
  for (const char* file : files) {
    const std::optional<std::string> path = dos::findpath(dir + "\\" + file);
    if (!path || !dos::exists(*path)) console::tell(programname, dir + ": holds no " + file);
  }
}

}  // namespace

setupanswers askdirs(dos::textreader& in) {
  setupanswers answers;
  const auto ended = [&] {
    answers.failure = msg::inputended;
    answers.cause = in.failure();
    return answers;
  };
  const std::optional<std::string> bbsdir = askdir(in, "     Input the name of the primary Wildcat directory: ");
  if (!bbsdir) return ended();
  warnmissing(*bbsdir, {"confdesc.dat"});
  const std::optional<std::string> gatewaydir = askdir(in, "     Input the name of the wcUUCP directory: ");
  if (!gatewaydir) return ended();
  warnmissing(*gatewaydir, {"newsgrps.dat", "WCUUCP.LOG"});
  answers.bbsdir = *bbsdir;
  answers.gatewaydir = *gatewaydir;
  return answers;
}

setupend writedirs(const setupanswers& answers) {
  dos::textwriter file;
  if (file.create(dirname)) file.write(answers.bbsdir + "\n" + answers.gatewaydir + "\n");
  if (!file.finish()) return {msg::dirwrite, file.failure()};
  console::out("     Configuration is complete!\n");
  return {};
}

dirsread loaddirs() {
  dos::textreader file;
  if (!file.open(dirname)) return {std::nullopt, file.failure()};
  std::string bbsdir;
  std::string gatewaydir;
  if (file.readline(bbsdir)) file.readline(gatewaydir);
  if (file.failure()) return {std::nullopt, file.failure()};
  bbsdir = nameof(bbsdir);
  gatewaydir = nameof(gatewaydir);
  return {dirpaths{bbsdir + "\\confdesc.dat", gatewaydir + "\\newsgrps.dat", gatewaydir + "\\WCUUCP.LOG"},
          std::nullopt};
}
