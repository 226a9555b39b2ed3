#include "testsupport.h"

#ifndef _WIN32
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#ifndef CONFTALY_BUILD_DIR
#error "CONFTALY_BUILD_DIR must name the build directory as a string literal"
#endif

namespace testsupport {

#ifndef _WIN32

namespace {

constexpr uid_t nobodyuid = 65534;
constexpr gid_t nobodygid = 65534;

std::runtime_error syserror(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// A file descriptor that closes itself; kept above 0..2 so that moving it
// onto the child's standard descriptors never clobbers another one.
class fd {
 public:
  fd() = default;
  explicit fd(int n) : num(n) {
    if (num >= 0 && num <= 2) {
      int moved = fcntl(num, F_DUPFD_CLOEXEC, 3);
      int err = errno;
      ::close(num);
      num = moved;
      errno = err;
      if (num < 0) throw syserror("fcntl F_DUPFD_CLOEXEC");
    }
  }
  ~fd() { close(); }
  fd(const fd&) = delete;
  fd& operator=(const fd&) = delete;
  fd(fd&& other) noexcept : num(std::exchange(other.num, -1)) {}
  fd& operator=(fd&& other) noexcept {
    if (this != &other) {
      close();
      num = std::exchange(other.num, -1);
    }
    return *this;
  }
  int get() const { return num; }
  explicit operator bool() const { return num >= 0; }
  void close() {
    if (num >= 0) ::close(num);
    num = -1;
  }
  int release() { return std::exchange(num, -1); }

 private:
  int num = -1;
};

struct pipefds {
  fd readend;
  fd writeend;
};

pipefds makepipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw syserror("pipe2");
  pipefds p;
  p.readend = fd(ends[0]);
  p.writeend = fd(ends[1]);
  return p;
}

fd openfile(const char* path, int flags) {
  int n = ::open(path, flags | O_CLOEXEC);
  if (n < 0) throw syserror(std::string("open ") + path);
  return fd(n);
}

void setnonblock(int n) {
  int flags = fcntl(n, F_GETFL);
  if (flags < 0 || fcntl(n, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw syserror("fcntl O_NONBLOCK");
  }
}

// Child side, between fork and exec: only async-signal-safe calls.
void childwrite(const char* text) {
  size_t len = std::strlen(text);
  while (len > 0) {
    ssize_t n = ::write(2, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

[[noreturn]] void childfail(const char* what, const char* subject) {
  int err = errno;
  char digits[16];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  unsigned value = static_cast<unsigned>(err);
  do {
    digits[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i > 0);
  childwrite("testsupport: ");
  childwrite(what);
  if (subject != nullptr) {
    childwrite(" ");
    childwrite(subject);
  }
  childwrite(": errno ");
  childwrite(digits + i);
  childwrite("\n");
  _exit(127);
}

bool dropprivileges() { return setgroups(0, nullptr) == 0 && setgid(nobodygid) == 0 && setuid(nobodyuid) == 0; }

// Everything the child needs, prepared before the fork.
struct childplan {
  int stdinfd;
  int stdoutfd;
  int stderrfd;
  const char* cwd;  // nullptr: keep the caller's
  bool drop;
  bool limitsize;
  struct rlimit sizelimit;
  const char* program;
  char* const* argv;
  char* const* envp;
};

[[noreturn]] void childmain(const childplan& plan) {
  // A process group of its own, so that a timeout kills what it started too.
  setpgid(0, 0);

  // Dispositions set to "ignore" survive exec; the program must start with
  // the defaults whatever the test process did (SIGPIPE above all).
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (dup2(plan.stderrfd, 2) < 0) _exit(127);
  if (dup2(plan.stdinfd, 0) < 0) childfail("dup2 stdin", nullptr);
  if (dup2(plan.stdoutfd, 1) < 0) childfail("dup2 stdout", nullptr);

  if (plan.cwd != nullptr && chdir(plan.cwd) != 0) {
    childfail("cannot chdir to", plan.cwd);
  }
  if (plan.limitsize) {
    if (setrlimit(RLIMIT_FSIZE, &plan.sizelimit) != 0) {
      childfail("cannot set RLIMIT_FSIZE", nullptr);
    }
    struct sigaction ign = dfl;
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, nullptr);
  }
  if (plan.drop && !dropprivileges()) {
    childfail("cannot switch to uid 65534", nullptr);
  }
  execve(plan.program, plan.argv, plan.envp);
  childfail("cannot exec", plan.program);
}

std::vector<std::string> buildenv(const runspec& job) {
  std::vector<std::pair<std::string, std::string>> vars = {{"PATH", "/usr/bin:/bin"}, {"TZ", "UTC0"}, {"LC_ALL", "C"}};
  for (const auto& [name, value] : job.env) {
    bool replaced = false;
    for (auto& var : vars) {
      if (var.first == name) {
        var.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) vars.emplace_back(name, value);
  }
  std::vector<std::string> env;
  env.reserve(vars.size());
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> cstrings(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  ptrs.reserve(strings.size() + 1);
  for (auto& s : strings) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// Keeps SIGPIPE from this thread while it feeds the child's stdin, so that a
// child that does not read gives EPIPE instead of killing the test.  A
// SIGPIPE raised meanwhile is taken off again unless one was already pending.
class sigpipeguard {
 public:
  sigpipeguard() {
    sigset_t pipeset;
    sigemptyset(&pipeset);
    sigaddset(&pipeset, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    waspending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeset, &oldmask);
  }
  ~sigpipeguard() {
    if (hadepipe && !waspending) {
      sigset_t pipeset;
      sigemptyset(&pipeset);
      sigaddset(&pipeset, SIGPIPE);
      struct timespec zero = {0, 0};
      while (sigtimedwait(&pipeset, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &oldmask, nullptr);
  }
  sigpipeguard(const sigpipeguard&) = delete;
  sigpipeguard& operator=(const sigpipeguard&) = delete;
  void sawepipe() { hadepipe = true; }

 private:
  sigset_t oldmask;
  bool waspending = false;
  bool hadepipe = false;
};

// Reads what is there; false once the descriptor is at its end.
bool drain(int n, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(n, buf, sizeof buf);
    if (got > 0) {
      into.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

// A copy of a built program that uid 65534 can run: the build tree may lie
// in a directory that only its owner can enter.  Made once per program.
std::string sharedcopy(const std::string& program) {
  static std::string dir;
  static std::map<std::string, std::string> copies;
  if (auto found = copies.find(program); found != copies.end()) return found->second;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/conftaly-progs-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw syserror("mkdtemp");
    dir = pattern;
    ::chmod(dir.c_str(), 0755);
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  const std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
  writefile(copy, readfile(program), 0755);
  return copies[program] = copy;
}

}  // namespace

std::optional<std::string> unsupported(const runspec&) { return std::nullopt; }

runresult run(const runspec& job) {
  using clock = std::chrono::steady_clock;

  // CONFTALY_TEST_WRAPPER (e.g. "/usr/bin/valgrind -q --error-exitcode=99")
  // runs the project's own programs under a checker, with time to match;
  // not under a file-size limit, which the checker's own files would hit.
  std::vector<std::string> argstrings;
  const bool ours = job.program.rfind(buildpath(""), 0) == 0;
  const std::string target = ours && job.unprivileged && geteuid() == 0 ? sharedcopy(job.program) : job.program;
  std::string program = target;
  int timeoutms = job.timeoutms;
  const char* wrapper = std::getenv("CONFTALY_TEST_WRAPPER");
  if (wrapper != nullptr && *wrapper != '\0' && !job.filesizelimit && ours) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) argstrings.push_back(word);
    program = argstrings.front();
    if (timeoutms > 0) timeoutms *= 20;
  }
  argstrings.push_back(target);
  argstrings.insert(argstrings.end(), job.args.begin(), job.args.end());
  std::vector<char*> argv = cstrings(argstrings);
  std::vector<std::string> envstrings = buildenv(job);
  std::vector<char*> envp = cstrings(envstrings);

  fd childin, feed;
  if (job.input) {
    pipefds p = makepipe();
    childin = std::move(p.readend);
    feed = std::move(p.writeend);
  } else {
    childin = openfile("/dev/null", O_RDONLY);
  }

  fd childout, outread;
  switch (job.stdoutmode) {
    case runspec::outmode::capture: {
      pipefds p = makepipe();
      childout = std::move(p.writeend);
      outread = std::move(p.readend);
      break;
    }
    case runspec::outmode::devfull: childout = openfile("/dev/full", O_WRONLY); break;
    case runspec::outmode::closedpipe: {
      pipefds p = makepipe();
      childout = std::move(p.writeend);
      break;  // the read end closes here, before the child starts
    }
  }

  pipefds errpipe = makepipe();

  childplan plan{};
  plan.stdinfd = childin.get();
  plan.stdoutfd = childout.get();
  plan.stderrfd = errpipe.writeend.get();
  plan.cwd = job.cwd.empty() ? nullptr : job.cwd.c_str();
  plan.drop = job.unprivileged && geteuid() == 0;
  plan.limitsize = job.filesizelimit.has_value();
  if (plan.limitsize) {
    if (getrlimit(RLIMIT_FSIZE, &plan.sizelimit) != 0) {
      throw syserror("getrlimit RLIMIT_FSIZE");
    }
    plan.sizelimit.rlim_cur = static_cast<rlim_t>(*job.filesizelimit);
    if (plan.sizelimit.rlim_max != RLIM_INFINITY && plan.sizelimit.rlim_max < plan.sizelimit.rlim_cur) {
      plan.sizelimit.rlim_max = plan.sizelimit.rlim_cur;
    }
  }
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();

  pid_t pid = fork();
  if (pid < 0) throw syserror("fork");
  if (pid == 0) childmain(plan);
  // Both sides set the group, so that a kill right after the fork reaches it.
  setpgid(pid, pid);

  childin.close();
  childout.close();
  errpipe.writeend.close();
  fd errread = std::move(errpipe.readend);

  runresult result;
  const std::string_view input = job.input ? std::string_view(*job.input) : std::string_view();
  size_t fed = 0;
  if (feed && input.empty()) feed.close();
  if (feed) setnonblock(feed.get());
  if (outread) setnonblock(outread.get());
  setnonblock(errread.get());

  const bool limited = timeoutms > 0;
  clock::time_point deadline = clock::now() + std::chrono::milliseconds(limited ? timeoutms : 0);
  // After a kill, descendants that escaped the process group may still hold
  // the pipes; they get this long before the pipes are dropped.
  constexpr std::chrono::milliseconds grace(2000);

  {
    sigpipeguard guard;
    while (feed || outread || errread) {
      int waitms = -1;
      if (limited || result.timedout) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) {
          if (result.timedout) break;
          kill(-pid, SIGKILL);
          kill(pid, SIGKILL);
          result.timedout = true;
          deadline = clock::now() + grace;
          continue;
        }
        waitms = static_cast<int>(left.count()) + 1;
      }

      struct pollfd fds[3];
      nfds_t nfds = 0;
      int feedix = -1, outix = -1, errix = -1;
      if (feed) {
        feedix = static_cast<int>(nfds);
        fds[nfds++] = {feed.get(), POLLOUT, 0};
      }
      if (outread) {
        outix = static_cast<int>(nfds);
        fds[nfds++] = {outread.get(), POLLIN, 0};
      }
      if (errread) {
        errix = static_cast<int>(nfds);
        fds[nfds++] = {errread.get(), POLLIN, 0};
      }
      int ready = poll(fds, nfds, waitms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw syserror("poll");
      }

      if (feedix >= 0 && fds[feedix].revents != 0) {
        while (fed < input.size()) {
          ssize_t n = ::write(feed.get(), input.data() + fed, std::min<size_t>(input.size() - fed, 65536));
          if (n > 0) {
            fed += static_cast<size_t>(n);
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (n < 0 && errno == EPIPE) guard.sawepipe();
          fed = input.size();  // the child stopped reading: drop the rest
        }
        if (fed >= input.size()) feed.close();
      }
      if (outix >= 0 && fds[outix].revents != 0) {
        if (!drain(outread.get(), result.out)) outread.close();
      }
      if (errix >= 0 && fds[errix].revents != 0) {
        if (!drain(errread.get(), result.err)) errread.close();
      }
    }
  }
  feed.close();
  outread.close();
  errread.close();

  int wstatus = 0;
  for (;;) {
    pid_t got = waitpid(pid, &wstatus, 0);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) throw syserror("waitpid");
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

namespace {

// Runs `body` in a forked child after dropping to uid 65534; true when the
// drop worked and `body` returned true.
template <typename F>
bool asnobody(F body) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(dropprivileges() && body() ? 0 : 1);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

}  // namespace

bool rootunprivilegedok() {
  static const bool ok = geteuid() != 0 || asnobody([] { return true; });
  return ok;
}

bool permissionsbind() {
  static const bool binds = [] {
    if (geteuid() != 0) return true;
    if (!rootunprivilegedok()) return false;
    scratchdir dir;
    const std::string probe = dir.file("readonly");
    writefile(probe, "x", 0444);
    const char* path = probe.c_str();
    return asnobody([path] {
      int n = ::open(path, O_WRONLY | O_CLOEXEC);
      if (n >= 0) {
        ::close(n);
        return false;
      }
      return errno == EACCES || errno == EPERM;
    });
  }();
  return binds;
}

namespace {

thread_local int dirsunreadable = 0;

// Gives the owner full access to every directory, so that the tree can be
// listed and emptied whatever a test did to the modes.
int openupdir(const char* path, const struct stat* st, int flag, struct FTW*) {
  if (flag == FTW_D || flag == FTW_DNR) {
    if ((st->st_mode & S_IRWXU) != S_IRWXU) {
      chmod(path, (st->st_mode & 07777) | S_IRWXU);
      if (flag == FTW_DNR) ++dirsunreadable;
    }
  }
  return 0;
}

int removeentry(const char* path, const struct stat*, int flag, struct FTW*) {
  if (flag == FTW_DP || flag == FTW_D || flag == FTW_DNR) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;
}

void removetree(const std::string& path) {
  // Each pass opens up the directories it could not list before, one level
  // deeper each time.
  for (int pass = 0; pass < 64; ++pass) {
    dirsunreadable = 0;
    nftw(path.c_str(), openupdir, 16, FTW_PHYS);
    if (dirsunreadable == 0) break;
  }
  nftw(path.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

scratchdir::scratchdir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  std::string templ = base + "/conftaly-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw syserror("mkdtemp " + templ);
  if (chmod(templ.c_str(), 0777) != 0) {
    int err = errno;
    rmdir(templ.c_str());
    errno = err;
    throw syserror("chmod " + templ);
  }
  dirpath = std::move(templ);
}

#else

namespace {

// The tests' paths are UTF-8, as the programs take a name that is valid
// UTF-8; std::filesystem would read a std::string in the ANSI code page.
std::filesystem::path fspath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Read-only files first made writable: Windows removes no other.
void removetree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(fspath(path), ec), end; !ec && it != end; it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
  fs::remove_all(fspath(path), ec);
}

}  // namespace

scratchdir::scratchdir() {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = (tmp != nullptr && *tmp != '\0') ? fs::path(tmp) : fs::temp_directory_path();
  std::random_device seed;
  std::mt19937 pick(seed());
  constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "conftaly-test-";
    for (int i = 0; i < 6; ++i) name += letters[pick() % (sizeof letters - 1)];
    const std::string candidate = utf8of(base / name);
    std::error_code ec;
    if (fs::create_directory(fspath(candidate), ec)) {
      dirpath = candidate;
      return;
    }
    if (ec) throw std::runtime_error("cannot create " + candidate + ": " + ec.message());
  }
  throw std::runtime_error("no free scratch directory name in " + base.string());
}

#endif

scratchdir::~scratchdir() {
  if (!dirpath.empty()) removetree(dirpath);
}

scratchdir::scratchdir(scratchdir&& other) noexcept : dirpath(std::exchange(other.dirpath, std::string())) {}

scratchdir& scratchdir::operator=(scratchdir&& other) noexcept {
  if (this != &other) {
    if (!dirpath.empty()) removetree(dirpath);
    dirpath = std::exchange(other.dirpath, std::string());
  }
  return *this;
}

std::string scratchdir::file(std::string_view name) const {
  std::string p = dirpath;
  p += '/';
  p += name;
  return p;
}

#ifdef _WIN32

std::string readfile(const std::string& path) {
  std::ifstream in(fspath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return std::move(bytes).str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(fspath(path), ec).type() != std::filesystem::file_type::not_found && !ec;
}

void writefile(const std::string& path, std::string_view bytes, mode_t mode) {
  namespace fs = std::filesystem;
  const fs::path name = fspath(path);
  std::error_code ec;
  // A read-only file of an earlier write would refuse to be truncated.
  if (fs::is_regular_file(name, ec)) fs::permissions(name, fs::perms::owner_write, fs::perm_options::add, ec);
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  if ((mode & 0222) == 0) {
    fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    if (ec) throw std::runtime_error("cannot make " + path + " read-only: " + ec.message());
  }
}

void makedir(const std::string& path, mode_t) {
  std::error_code ec;
  if (!std::filesystem::create_directory(fspath(path), ec)) {
    throw std::runtime_error("cannot mkdir " + path + (ec ? ": " + ec.message() : ": it exists"));
  }
}

#else

std::string readfile(const std::string& path) {
  fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) throw syserror("cannot open " + path);
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      throw syserror("cannot read " + path);
    }
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void writefile(const std::string& path, std::string_view bytes, mode_t mode) {
  int n = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (n < 0) throw syserror("cannot create " + path);
  fd f(n);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(f.get(), bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      if (w == 0) errno = EIO;
      throw syserror("cannot write " + path);
    }
  }
  if (fchmod(f.get(), mode) != 0) throw syserror("cannot chmod " + path);
  // Released first: a failed close must not be retried by the destructor.
  if (::close(f.release()) != 0) throw syserror("cannot close " + path);
}

void makedir(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0) throw syserror("cannot mkdir " + path);
  if (chmod(path.c_str(), mode) != 0) throw syserror("cannot chmod " + path);
}

#endif

std::string newsgrprecord(std::string_view name, std::int16_t conference) {
  if (name.size() > 255) {
    throw std::invalid_argument("newsgroup name longer than 255 bytes");
  }
  std::string rec(258, '\0');
  rec[0] = static_cast<char>(static_cast<unsigned char>(name.size()));
  rec.replace(1, name.size(), name);
  const auto bits = static_cast<std::uint16_t>(conference);
  rec[256] = static_cast<char>(bits & 0xFF);
  rec[257] = static_cast<char>(bits >> 8);
  return rec;
}

std::string confdescfile(const std::vector<std::pair<int, std::string>>& records) {
  constexpr size_t recsize = 600;
  std::set<int> seen;
  int highest = -1;
  for (const auto& [number, name] : records) {
    if (number < 0) throw std::invalid_argument("negative conference number");
    if (!seen.insert(number).second) {
      throw std::invalid_argument("conference number given twice");
    }
    if (name.size() > 255) {
      throw std::invalid_argument("conference name longer than 255 bytes");
    }
    if (number > highest) highest = number;
  }
  std::string file(static_cast<size_t>(highest + 1) * recsize, '\0');
  for (const auto& [number, name] : records) {
    const size_t at = static_cast<size_t>(number) * recsize;
    file[at] = static_cast<char>(static_cast<unsigned char>(name.size()));
    file.replace(at + 1, name.size(), name);
  }
  return file;
}

std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

std::string crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

#ifdef _WIN32

bool permissionsbind() {
  static const bool binds = [] {
    scratchdir dir;
    const std::string probe = dir.file("readonly");
    writefile(probe, "x", 0444);
    std::ofstream out(fspath(probe), std::ios::binary | std::ios::app);
    return !out;
  }();
  return binds;
}

namespace {

// The folder of the running test program, "/"-terminated.
std::string ownfolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return utf8of(std::filesystem::path(path).parent_path()) + "/";
}

}  // namespace

std::string buildpath(const char* name) {
  const char* env = std::getenv("CONFTALY_BUILD_DIR");
  std::string dir = (env != nullptr && *env != '\0') ? env : ownfolder();
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  return *name == '\0' ? dir : dir + name + ".exe";
}

#else

std::string buildpath(const char* name) {
  const char* env = std::getenv("CONFTALY_BUILD_DIR");
  std::string dir = (env != nullptr && *env != '\0') ? env : CONFTALY_BUILD_DIR;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name;
}

#endif

std::string faultshimpath() { return buildpath("faultshim.so"); }

void injectfault(runspec& job, const std::string& fault, const std::string& counts) {
  if (job.unprivileged) throw std::invalid_argument("injectfault: not for an unprivileged run");
  job.env.emplace_back("LD_PRELOAD", faultshimpath());
  job.env.emplace_back("CONFTALY_FAULT", fault);
  if (!counts.empty()) job.env.emplace_back("CONFTALY_FAULT_COUNTS", counts);
  // A shared AddressSanitizer runtime (g++'s) wants to come first of all
  // preloaded libraries; the injector does not mind coming before it.
  job.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
}

}  // namespace testsupport
