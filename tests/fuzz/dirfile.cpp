// Fuzz target: the directory file conftaly.dir, read by loaddirs, and the
// load of the conference table from the paths it composes.
//
// Input: the whole directory file.  The scratch directory holds the board
// "board" and a folder "Up" whose files are spelled in capitals, as a board
// copied over from DOS has them.
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "platform/console.h"
#include "report/conftable.h"
#include "report/setup.h"
#include "report/state.h"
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

  FUZZ_CHECK(!fuzz::untilend(loaddirs));
  FUZZ_CHECK(run.confdescpath == bbsdir + "\\confdesc.dat");
  FUZZ_CHECK(run.newsgrpspath == gatewaydir + "\\newsgrps.dat");
  FUZZ_CHECK(run.logpath == gatewaydir + "\\WCUUCP.LOG");

  bool loaded = false;
  FUZZ_CHECK(!fuzz::untilend([&] { loaded = loadconf(1); }));
  // Every newsgroup file the paths can reach holds numbers of 0 and above.
  FUZZ_CHECK(loaded);
  fuzz::checktable(run.table);
  // Fresh for the next input; the first one finds the state as the program starts.
  run = runstate{};
  return 0;
}
