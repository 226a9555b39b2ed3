// Fuzz target: the directory file conftaly.dir, read by loaddirs, and the
// load of the conference table from the paths it composes.
//
// Input: the whole directory file.  The scratch directory holds the board
// "board" and a folder "Up" whose files are spelled in capitals, as a board
// copied over from DOS has them.
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "report/conftable.h"
#include "report/loadconf.h"
#include "report/setup.h"
#include "tablecheck.h"

namespace {

// One line of a DOS text: up to LF, whose CR before it goes too; false when
// nothing is left.
bool textline(std::string_view& text, std::string& line) {
  if (text.empty()) return false;
  const std::size_t lf = text.find('\n');
  line = text.substr(0, lf);
  if (lf == std::string_view::npos) {
    text = {};
  } else {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.remove_prefix(lf + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (fuzz::enterscratch()) {
    fuzz::writeboard("board");
    fuzz::makedir("Up");
    fuzz::writefile("Up/CONFDESC.DAT", fuzz::confdescrecord("Main Board") + fuzz::confdescrecord("E-Mail"));
    // Two case-variants: the lower in byte order is the one read.
    fuzz::writefile("Up/NewsGrps.dat", fuzz::newsgrprecord("comp.Os", 1));
    fuzz::writefile("Up/newsgrps.DAT", fuzz::newsgrprecord("x", 0) + fuzz::newsgrprecord("y", 0));
  }
  const std::string_view input = fuzz::text(data, size);
  fuzz::writefile("conftaly.dir", input);

  // The two directories as the file holds them; Ctrl-Z ends the text.
  std::string_view rest = input.substr(0, input.find('\x1a'));
  std::string bbsdir;
  std::string gatewaydir;
  if (textline(rest, bbsdir)) textline(rest, gatewaydir);
  // A zero byte ends a name, as it ends a typed one.
  bbsdir = bbsdir.substr(0, bbsdir.find('\0'));
  gatewaydir = gatewaydir.substr(0, gatewaydir.find('\0'));

  const std::optional<dirpaths> paths = loaddirs().paths;
  FUZZ_CHECK(paths);
  FUZZ_CHECK(paths->confdescpath == bbsdir + "\\confdesc.dat");
  FUZZ_CHECK(paths->newsgrpspath == gatewaydir + "\\newsgrps.dat");
  FUZZ_CHECK(paths->logpath == gatewaydir + "\\WCUUCP.LOG");

  // Every newsgroup file the paths can reach holds numbers of 0 and above.
  const tableload load = loadconf(*paths, 1);
  FUZZ_CHECK(load.table && load.messages.empty());
  fuzz::checktable(*load.table);
  return 0;
}
