// Fuzz target: the directory file conftaly.dir, read by load_dirs, and the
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
bool text_line(std::string_view& text, std::string& line) {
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
  if (fuzz::enter_scratch()) {
    fuzz::write_board("board");
    fuzz::make_dir("Up");
    fuzz::write_file("Up/CONFDESC.DAT", fuzz::confdesc_record("Main Board") + fuzz::confdesc_record("E-Mail"));
    // Two case-variants: the lower in byte order is the one read.
    fuzz::write_file("Up/NewsGrps.dat", fuzz::newsgrp_record("comp.Os", 1));
    fuzz::write_file("Up/newsgrps.DAT", fuzz::newsgrp_record("x", 0) + fuzz::newsgrp_record("y", 0));
  }
  const std::string_view input = fuzz::text(data, size);
  fuzz::write_file("conftaly.dir", input);

  // The two directories as the file holds them; Ctrl-Z ends the text.
  std::string_view rest = input.substr(0, input.find('\x1a'));
  std::string bbs_dir;
  std::string gateway_dir;
  if (text_line(rest, bbs_dir)) text_line(rest, gateway_dir);
  // A zero byte ends a name, as it ends a typed one.
  bbs_dir = bbs_dir.substr(0, bbs_dir.find('\0'));
  gateway_dir = gateway_dir.substr(0, gateway_dir.find('\0'));

  const std::optional<dir_paths> paths = load_dirs().paths;
  FUZZ_CHECK(paths);
  // One separator between directory and file, of the directory's own kind.
  const auto in_dir = [](const std::string& dir, const std::string& file) {
    if (dir.ends_with('/') || dir.ends_with('\\')) return dir + file;
    const std::size_t last = dir.find_last_of("/\\");
    return dir + (last == std::string::npos ? '/' : dir[last]) + file;
  };
  FUZZ_CHECK(paths->confdesc_path == in_dir(bbs_dir, "confdesc.dat"));
  FUZZ_CHECK(paths->newsgrps_path == in_dir(gateway_dir, "newsgrps.dat"));
  FUZZ_CHECK(paths->log_path == in_dir(gateway_dir, "WCUUCP.LOG"));

  // Every newsgroup file the paths can reach holds numbers of 0 and above.
  const table_load load = load_conf(*paths, 1);
  FUZZ_CHECK(load.table && load.messages.empty());
  fuzz::check_table(*load.table);
  return 0;
}
