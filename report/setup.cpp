#include "report/setup.h"

#include <cerrno>
#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/textwriter.h"

namespace {

constexpr const char* dir_name = "conftaly.dir";

// A directory name as the text it was typed or stored in: a zero byte ends it.
std::string name_of(std::string_view line) { return std::string(line.substr(0, line.find('\0'))); }

// `file` in the directory `dir` as typed: one separator between them, of
// the kind the directory is written with ("/" when it has none), and none
// more when it ends with one ("C:\WCUUCP\").
std::string in_dir(const std::string& dir, const char* file) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + file;
  const std::size_t last = dir.find_last_of("/\\");
  return dir + (last == std::string::npos ? '/' : dir[last]) + file;
}

// Asks until the answer names something that exists; none when the input
// ends first.
std::optional<std::string> ask_dir(dos::text_reader& in, const char* prompt) {
  std::string answer;
  for (;;) {
    console::out(prompt);
    // A read that failed may have cut the answer short: no answer.
    if (!console::read_line(in, answer) || in.failure()) return std::nullopt;
    console::out("\n");
    std::string name = name_of(answer);
    if (dos::exists(name)) return name;
    const int why = errno;
    err_msg(msg::no_dir);
    // The path as this system took it (a drive letter typed on Linux, say)
    // and why it is not there.
    if (name.empty()) {
      console::tell(program_name, "an empty answer names no directory");
    } else {
      console::tell_cause(program_name, dos::fault{dos::host_path(name), why});
    }
  }
}

// A directory taken as it was typed may still be the wrong one: says which
// of the files a report run reads from it are not there, found as the run
// finds them.
void warn_missing(const std::string& dir, std::initializer_list<const char*> files) {
  for (const char* file : files) {
    const std::optional<std::string> path = dos::find_path(in_dir(dir, file));
    if (!path || !dos::exists(*path)) console::tell(program_name, dir + ": holds no " + file);
  }
}

}  // namespace

setup_answers ask_dirs(dos::text_reader& in) {
  setup_answers answers;
  const auto ended = [&] {
    answers.failure = msg::input_ended;
    answers.cause = in.failure();
    return answers;
  };
  const std::optional<std::string> bbs_dir = ask_dir(in, "     Input the name of the primary Wildcat directory: ");
  if (!bbs_dir) return ended();
  warn_missing(*bbs_dir, {"confdesc.dat"});
  const std::optional<std::string> gateway_dir = ask_dir(in, "     Input the name of the wcUUCP directory: ");
  if (!gateway_dir) return ended();
  warn_missing(*gateway_dir, {"newsgrps.dat", "WCUUCP.LOG"});
  answers.bbs_dir = *bbs_dir;
  answers.gateway_dir = *gateway_dir;
  return answers;
}

setup_end write_dirs(const setup_answers& answers) {
  dos::text_writer file;
  if (file.create(dir_name)) file.write(answers.bbs_dir + "\n" + answers.gateway_dir + "\n");
  if (!file.finish()) return {msg::dir_write, file.failure()};
  console::out("     Configuration is complete!\n");
  return {};
}

dirs_read load_dirs() {
  dos::text_reader file;
  if (!file.open(dir_name)) return {std::nullopt, file.failure()};
  std::string bbs_dir;
  std::string gateway_dir;
  if (file.read_line(bbs_dir)) file.read_line(gateway_dir);
  if (file.failure()) return {std::nullopt, file.failure()};
  bbs_dir = name_of(bbs_dir);
  gateway_dir = name_of(gateway_dir);
  return {dir_paths{in_dir(bbs_dir, "confdesc.dat"), in_dir(gateway_dir, "newsgrps.dat"),
                    in_dir(gateway_dir, "WCUUCP.LOG")},
          std::nullopt};
}
