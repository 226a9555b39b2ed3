// Running a built program on Windows: CreateProcessW with pipes for the
// standard handles, each pipe served by a thread of its own, and a timeout.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace test_support {

namespace {

std::runtime_error win_error(const std::string& what) {
  return std::runtime_error(what + ": Windows error " + std::to_string(::GetLastError()));
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) throw win_error("MultiByteToWideChar");
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// A handle that closes itself.
class handle {
 public:
  handle() = default;
  explicit handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~handle() { close(); }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  handle(handle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
  handle& operator=(handle&& other) noexcept {
    if (this != &other) {
      close();
      value = std::exchange(other.value, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return value; }
  explicit operator bool() const { return value != nullptr; }
  void close() {
    if (value != nullptr) ::CloseHandle(value);
    value = nullptr;
  }

 private:
  HANDLE value = nullptr;
};

struct pipe_ends {
  handle read_end;
  handle write_end;
};

// A pipe whose `child_end` (0: the read end, 1: the write end) the child
// inherits; the other end stays the caller's alone.
pipe_ends make_pipe(int child_end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, &inherit, 0)) throw win_error("CreatePipe");
  pipe_ends p{handle(r), handle(w)};
  const HANDLE ours = child_end == 0 ? w : r;
  if (!::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) throw win_error("SetHandleInformation");
  return p;
}

// One argument as the C runtime's parser gives it back: quoted when it holds
// a blank or a quote, backslashes doubled only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// The variables the system itself needs (and wine's own), then TZ=UTC0 and
// LC_ALL=C, then the job's; nothing else of the caller's.  Windows' names
// are case-blind, and the block is sorted by them.
std::wstring environment_block(const run_spec& job) {
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // by the name in capitals
  const auto put = [&vars](const std::wstring& name, const std::wstring& value) { vars[upper(name)] = {name, value}; };
  if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
    for (const wchar_t* var = inherited; *var != L'\0'; var += std::wcslen(var) + 1) {
      const std::wstring text(var);
      const std::size_t equals = text.find(L'=', 1);
      if (equals == std::wstring::npos) continue;
      const std::wstring name = upper(text.substr(0, equals));
      if (name == L"SYSTEMROOT" || name == L"WINDIR" || name == L"TEMP" || name == L"TMP" ||
          name.rfind(L"WINE", 0) == 0) {
        put(text.substr(0, equals), text.substr(equals + 1));
      }
    }
    ::FreeEnvironmentStringsW(inherited);
  }
  put(L"TZ", L"UTC0");
  put(L"LC_ALL", L"C");
  for (const auto& [name, value] : job.env) put(widen(name), widen(value));
  std::wstring block;
  for (const auto& [key, var] : vars) {
    const auto& [name, value] = var;
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Reads a pipe to its end.
void drain(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// Writes the input, and stops when the child no longer reads.
void feed(HANDLE to, std::string_view input) {
  while (!input.empty()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size(), 65536));
    if (!::WriteFile(to, input.data(), chunk, &wrote, nullptr) || wrote == 0) return;
    input.remove_prefix(wrote);
  }
}

// The programs end their lines with CR LF on Windows.  Given back with LF,
// as the POSIX programs write them, when every line ends so: the tests then
// compare the same bytes on both.  A bare LF leaves the text as it came, so
// that a comparison shows it.
std::string from_crlf(std::string text) {
  std::string lf;
  lf.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (lf.empty() || lf.back() != '\r')) return text;
    if (text[i] == '\n')
      lf.back() = '\n';
    else
      lf += text[i];
  }
  return lf;
}

}  // namespace

std::optional<std::string> unsupported(const run_spec& job) {
  if (job.file_size_limit) return "a file-size limit (RLIMIT_FSIZE)";
  if (job.stdout_mode == run_spec::out_mode::dev_full) return "/dev/full";
  for (const auto& var : job.env) {
    if (var.first == "LD_PRELOAD") return "the fault injector (LD_PRELOAD)";
  }
  return std::nullopt;
}

run_result run(const run_spec& job) {
  if (const std::optional<std::string> why = unsupported(job)) {
    throw std::invalid_argument("run: " + *why + " is not there on Windows");
  }
  std::wstring command_line;
  append_quoted(command_line, widen(job.program));
  for (const std::string& arg : job.args) {
    command_line += L' ';
    append_quoted(command_line, widen(arg));
  }
  std::wstring environment = environment_block(job);

  handle child_in;
  pipe_ends in_pipe;
  if (job.input) {
    in_pipe = make_pipe(0);
    child_in = std::move(in_pipe.read_end);
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    child_in = handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child_in) throw win_error("CreateFileW NUL");
  }
  pipe_ends out_pipe = make_pipe(1);
  // A pipe nobody reads: its read end goes before the child starts.
  if (job.stdout_mode == run_spec::out_mode::closed_pipe) out_pipe.read_end.close();
  pipe_ends err_pipe = make_pipe(1);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in.get();
  startup.hStdOutput = out_pipe.write_end.get();
  startup.hStdError = err_pipe.write_end.get();
  for (const int standard : job.closed_streams) {
    if (standard < 0 || standard > 2)
      throw std::invalid_argument("run: no standard handle " + std::to_string(standard));
    (standard == 0 ? startup.hStdInput : standard == 1 ? startup.hStdOutput : startup.hStdError) = nullptr;
  }
  PROCESS_INFORMATION started{};
  const std::wstring cwd = widen(job.cwd);
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup, &started)) {
    throw win_error("CreateProcessW " + job.program);
  }
  handle process(started.hProcess);
  handle(started.hThread).close();
  // The child holds its own copies now; these would keep the pipes open.
  child_in.close();
  out_pipe.write_end.close();
  err_pipe.write_end.close();

  run_result result;
  std::thread feeder;
  if (in_pipe.write_end) {
    feeder = std::thread([&in_pipe, &job] {
      feed(in_pipe.write_end.get(), *job.input);
      in_pipe.write_end.close();
    });
  }
  std::thread out_reader;
  if (out_pipe.read_end) out_reader = std::thread([&out_pipe, &result] { drain(out_pipe.read_end.get(), result.out); });
  std::thread err_reader([&err_pipe, &result] { drain(err_pipe.read_end.get(), result.err); });

  const DWORD wait_ms = job.timeout_ms > 0 ? static_cast<DWORD>(job.timeout_ms) : INFINITE;
  if (::WaitForSingleObject(process.get(), wait_ms) == WAIT_TIMEOUT) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    result.timed_out = true;
  }
  if (feeder.joinable()) feeder.join();
  if (out_reader.joinable()) out_reader.join();
  err_reader.join();
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) throw win_error("GetExitCodeProcess");
  result.status = static_cast<int>(code);
  result.out = from_crlf(std::move(result.out));
  result.err = from_crlf(std::move(result.err));
  return result;
}

}  // namespace test_support
