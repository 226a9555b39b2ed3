/*
 * Starts a program as a child process, feeds its input, collects its output under a timeout, and
 * makes the directories, files and byte records that tests put in front of it. On POSIX, run()
 * turns a run_spec into descriptors, argv and environment before the fork; child_main() only
 * applies that plan and execs. The parent then serves the pipes from one poll loop and reaps the
 * child last. Setup failures throw in the parent, while the child can report its own only through
 * stderr and status 127. The Windows branch supplies the same file and directory helpers by way of
 * std::filesystem.
 */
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

namespace test_support {

#ifndef _WIN32

namespace {

// The failure text in child_main() spells this number out, so the two must change together.
constexpr uid_t nobody_uid = 65534;
constexpr gid_t nobody_gid = 65534;

std::runtime_error sys_error(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// A file descriptor that closes itself; kept above 0..2 so that moving it
// onto the child's standard descriptors never clobbers another one.
class fd {
 public:
  fd() = default;
  explicit fd(int n) : num(n) {
    if (num >= 0 && num <= 2) {
      // Takes the lowest free number from 3 up. If the tests run with stdin closed, a pipe end
      // that lands on 0 moves to 3 or above and 0 is closed again.
      int moved = fcntl(num, F_DUPFD_CLOEXEC, 3);
      // close() may overwrite errno, and sys_error() below must report why the fcntl failed.
      int err = errno;
      ::close(num);
      num = moved;
      errno = err;
      if (num < 0) throw sys_error("fcntl F_DUPFD_CLOEXEC");
    }
  }
  ~fd() { close(); }
  fd(const fd&) = delete;
  fd& operator=(const fd&) = delete;
  // The source is left at -1, so exactly one object closes the descriptor.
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

struct pipe_fds {
  fd read_end;
  fd write_end;
};

// Both ends are close-on-exec, and dup2 clears that flag on the copies it makes, so the program
// inherits just its descriptors 0 to 2. A stray copy of the stdin pipe's write end in the child
// would keep it from ever seeing the end of its input.
pipe_fds make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw sys_error("pipe2");
  pipe_fds p;
  p.read_end = fd(ends[0]);
  p.write_end = fd(ends[1]);
  return p;
}

fd open_file(const char* path, int flags) {
  int n = ::open(path, flags | O_CLOEXEC);
  if (n < 0) throw sys_error(std::string("open ") + path);
  return fd(n);
}

// The flag belongs to the open end of the pipe, not to the process. run() sets it on the parent's
// ends alone, so the child still gets ordinary blocking streams.
void set_nonblock(int n) {
  int flags = fcntl(n, F_GETFL);
  if (flags < 0 || fcntl(n, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw sys_error("fcntl O_NONBLOCK");
  }
}

// Child side, between fork and exec: only async-signal-safe calls.
void child_write(const char* text) {
  size_t len = std::strlen(text);
  while (len > 0) {
    ssize_t n = ::write(2, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

// Formats errno by hand, since the printf family is not async-signal-safe. The digits are filled
// in from the back: for 13, '3' goes to index 14 and '1' to index 13, and the text starts at
// digits + 13.
[[noreturn]] void child_fail(const char* what, const char* subject) {
  int err = errno;
  char digits[16];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  unsigned value = static_cast<unsigned>(err);
  do {
    digits[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i > 0);
  child_write("testsupport: ");
  child_write(what);
  if (subject != nullptr) {
    child_write(" ");
    child_write(subject);
  }
  child_write(": errno ");
  child_write(digits + i);
  child_write("\n");
  // Not exit(): that would run the parent's atexit handlers in the child, among them the one by
  // which shared_copy() deletes its directory.
  _exit(127);
}

// The order matters: once setuid() has given up root, the process may no longer change its groups.
// The chain stops at the first call that fails.
bool drop_privileges() { return setgroups(0, nullptr) == 0 && setgid(nobody_gid) == 0 && setuid(nobody_uid) == 0; }

// Everything the child needs, prepared before the fork.
struct child_plan {
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  bool closed[3];   // standard descriptors to close before the exec
  const char* cwd;  // nullptr: keep the caller's
  bool drop;
  bool limit_size;
  struct rlimit size_limit;
  const char* program;
  // These pointers lead into strings and vectors that run() owns; the child reads them in its own
  // copy of the parent's memory.
  char* const* argv;
  char* const* envp;
};

[[noreturn]] void child_main(const child_plan& plan) {
  // A process group of its own, so that a timeout kills what it started too.
  setpgid(0, 0);

  // Dispositions set to "ignore" survive exec; the program must start with
  // the defaults whatever the test process did (SIGPIPE above all).
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // SIGKILL and SIGSTOP cannot be changed. Other numbers that sigaction refuses are passed over,
  // as its result is not looked at.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  // The signal mask survives exec as well, so a signal blocked in the test's thread would stay
  // blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // stderr comes first, because child_fail() writes to it; until it is in place, the status is all
  // that can tell of a failure. The sources all lie above 2, so none of the three calls overwrites
  // a descriptor that a later one needs.
  if (dup2(plan.stderr_fd, 2) < 0) _exit(127);
  if (dup2(plan.stdin_fd, 0) < 0) child_fail("dup2 stdin", nullptr);
  if (dup2(plan.stdout_fd, 1) < 0) child_fail("dup2 stdout", nullptr);

  if (plan.cwd != nullptr && chdir(plan.cwd) != 0) {
    child_fail("cannot chdir to", plan.cwd);
  }
  // Done before the privileges go, since raising a hard limit takes them.
  if (plan.limit_size) {
    if (setrlimit(RLIMIT_FSIZE, &plan.size_limit) != 0) {
      child_fail("cannot set RLIMIT_FSIZE", nullptr);
    }
    // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the
    // program. This must come after the loop that resets the signals, and it lasts through the
    // exec.
    struct sigaction ign = dfl;
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, nullptr);
  }
  if (plan.drop && !drop_privileges()) {
    child_fail("cannot switch to uid 65534", nullptr);
  }
  // Left until here so that the steps above can still report on stderr. If stderr itself is
  // closed, a failed exec shows only as status 127.
  for (int standard = 2; standard >= 0; --standard) {
    if (plan.closed[standard]) close(standard);
  }
  execve(plan.program, plan.argv, plan.envp);
  child_fail("cannot exec", plan.program);
}

// Nothing of the caller's environment gets in. A variable of the job replaces a default or an
// earlier entry of the same name, so the last one wins: TZ=CET in the job leaves one TZ entry,
// with CET.
std::vector<std::string> build_env(const run_spec& job) {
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

// The result points into `strings`, which must outlive it and must not be changed or grown
// afterwards. The null at the end is what execve takes as the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  ptrs.reserve(strings.size() + 1);
  for (auto& s : strings) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// Keeps SIGPIPE from this thread while it feeds the child's stdin, so that a
// child that does not read gives EPIPE instead of killing the test.  A
// SIGPIPE raised meanwhile is taken off again unless one was already pending.
class sigpipe_guard {
 public:
  sigpipe_guard() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    // Asked before the signal is blocked, so that a SIGPIPE the caller already had waiting is told
    // apart from one raised by our own writes.
    sigpending(&pending);
    was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &oldmask);
  }
  ~sigpipe_guard() {
    if (had_epipe && !was_pending) {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      struct timespec zero = {0, 0};
      // A zero timeout takes the pending signal without waiting for one. It has to be gone before
      // the old mask returns, or it would be delivered at that moment.
      while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &oldmask, nullptr);
  }
  sigpipe_guard(const sigpipe_guard&) = delete;
  sigpipe_guard& operator=(const sigpipe_guard&) = delete;
  void saw_epipe() { had_epipe = true; }

 private:
  sigset_t oldmask;
  bool was_pending = false;
  bool had_epipe = false;
};

// Reads what is there; false once the descriptor is at its end.
bool drain(int n, std::string& into) {
  char buf[65536];
  for (;;) {
    // The descriptor must be non-blocking: otherwise this loop would sit here until the end of the
    // stream, and run() could neither feed stdin nor watch the deadline.
    ssize_t got = ::read(n, buf, sizeof buf);
    if (got > 0) {
      into.append(buf, static_cast<size_t>(got));
      continue;
    }
    // Zero comes only when every write end is closed, those of the child's descendants included.
    // An empty pipe that still has a writer gives EAGAIN below.
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

// A copy of a built program that uid 65534 can run: the build tree may lie
// in a directory that only its owner can enter.  Made once per program.
std::string shared_copy(const std::string& program) {
  static std::string dir;
  static std::map<std::string, std::string> copies;
  if (auto found = copies.find(program); found != copies.end()) return found->second;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/conftaly-progs-XXXXXX";
    // mkdtemp makes the directory with mode 0700, which uid 65534 could not enter; hence the wider
    // mode set next.
    if (::mkdtemp(pattern.data()) == nullptr) throw sys_error("mkdtemp");
    dir = pattern;
    ::chmod(dir.c_str(), 0755);
    // `dir` was constructed before this registration, so the handler runs before its destructor
    // and still finds the path.
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  const std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
  write_file(copy, read_file(program), 0755);
  return copies[program] = copy;
}

}  // namespace

std::optional<std::string> unsupported(const run_spec&) { return std::nullopt; }

// A failure in the parent throws, but one in the child between fork and exec comes back as an
// ordinary result: status 127, with the reason in `err`.
run_result run(const run_spec& job) {
  using clock = std::chrono::steady_clock;

  // CONFTALY_TEST_WRAPPER (e.g. "/usr/bin/valgrind -q --error-exitcode=99")
  // runs the project's own programs under a checker, with time to match;
  // not under a file-size limit, which the checker's own files would hit,
  // nor without a standard stream, which the checker takes for its own.
  std::vector<std::string> arg_strings;
  // A prefix test. build_path("") ends in a slash, so with /src/build/ a program in /src/build2/
  // does not count as ours.
  const bool ours = job.program.rfind(build_path(""), 0) == 0;
  const std::string target = ours && job.unprivileged && geteuid() == 0 ? shared_copy(job.program) : job.program;
  std::string program = target;
  int timeout_ms = job.timeout_ms;
  const char* wrapper = std::getenv("CONFTALY_TEST_WRAPPER");
  if (wrapper != nullptr && *wrapper != '\0' && !job.file_size_limit && job.closed_streams.empty() && ours) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) arg_strings.push_back(word);
    // The wrapper becomes the program to exec and the target one of its arguments: "valgrind -q"
    // gives valgrind, -q, the target, then the job's arguments. A timeout of 0 means no limit and
    // stays so.
    program = arg_strings.front();
    if (timeout_ms > 0) timeout_ms *= 20;
  }
  arg_strings.push_back(target);
  arg_strings.insert(arg_strings.end(), job.args.begin(), job.args.end());
  // From here on arg_strings and env_strings must stay as they are, since argv and envp point into
  // them.
  std::vector<char*> argv = c_strings(arg_strings);
  std::vector<std::string> env_strings = build_env(job);
  std::vector<char*> envp = c_strings(env_strings);

  fd child_in, feed;
  if (job.input) {
    pipe_fds p = make_pipe();
    child_in = std::move(p.read_end);
    feed = std::move(p.write_end);
  } else {
    child_in = open_file("/dev/null", O_RDONLY);
  }

  // out_read stays empty unless stdout is captured, and the poll loop then leaves it out.
  fd child_out, out_read;
  switch (job.stdout_mode) {
    case run_spec::out_mode::capture: {
      pipe_fds p = make_pipe();
      child_out = std::move(p.write_end);
      out_read = std::move(p.read_end);
      break;
    }
    case run_spec::out_mode::dev_full: child_out = open_file("/dev/full", O_WRONLY); break;
    case run_spec::out_mode::closed_pipe: {
      pipe_fds p = make_pipe();
      child_out = std::move(p.write_end);
      break;  // the read end closes here, before the child starts
    }
  }

  pipe_fds err_pipe = make_pipe();

  child_plan plan{};
  plan.stdin_fd = child_in.get();
  plan.stdout_fd = child_out.get();
  plan.stderr_fd = err_pipe.write_end.get();
  for (const int standard : job.closed_streams) {
    if (standard < 0 || standard > 2)
      throw std::invalid_argument("run: no standard descriptor " + std::to_string(standard));
    plan.closed[standard] = true;
  }
  plan.cwd = job.cwd.empty() ? nullptr : job.cwd.c_str();
  plan.drop = job.unprivileged && geteuid() == 0;
  plan.limit_size = job.file_size_limit.has_value();
  if (plan.limit_size) {
    if (getrlimit(RLIMIT_FSIZE, &plan.size_limit) != 0) {
      throw sys_error("getrlimit RLIMIT_FSIZE");
    }
    plan.size_limit.rlim_cur = static_cast<rlim_t>(*job.file_size_limit);
    // Keeps the hard limit from lying below the soft one, which setrlimit refuses. With a hard
    // limit of 500 and a job asking for 1000, both become 1000; without the privilege to raise it,
    // the child reports the failure.
    if (plan.size_limit.rlim_max != RLIM_INFINITY && plan.size_limit.rlim_max < plan.size_limit.rlim_cur) {
      plan.size_limit.rlim_max = plan.size_limit.rlim_cur;
    }
  }
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();

  pid_t pid = fork();
  if (pid < 0) throw sys_error("fork");
  if (pid == 0) child_main(plan);
  // Both sides set the group, so that a kill right after the fork reaches it.
  setpgid(pid, pid);

  // The parent must give up its copies of the child's ends. With a write end still open here,
  // out_read and err_read would never come to their end and the loop below would run into the
  // timeout.
  child_in.close();
  child_out.close();
  err_pipe.write_end.close();
  fd err_read = std::move(err_pipe.read_end);

  run_result result;
  const std::string_view input = job.input ? std::string_view(*job.input) : std::string_view();
  size_t fed = 0;
  // An empty input has nothing to write, so the pipe closes at once and the child reads the end of
  // its input.
  if (feed && input.empty()) feed.close();
  if (feed) set_nonblock(feed.get());
  if (out_read) set_nonblock(out_read.get());
  set_nonblock(err_read.get());

  const bool limited = timeout_ms > 0;
  clock::time_point deadline = clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  // After a kill, descendants that escaped the process group may still hold
  // the pipes; they get this long before the pipes are dropped.
  constexpr std::chrono::milliseconds grace(2000);

  {
    sigpipe_guard guard;
    // Runs until all the pipes are done, not until the child exits, so output still in a pipe when
    // it dies is collected too.
    while (feed || out_read || err_read) {
      int wait_ms = -1;
      if (limited || result.timed_out) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        // Reached up to twice. The first time the group and the child are killed and the deadline
        // moves on by `grace`; if something still holds a pipe when that is over, the loop gives
        // up.
        if (left.count() <= 0) {
          if (result.timed_out) break;
          kill(-pid, SIGKILL);
          kill(pid, SIGKILL);
          result.timed_out = true;
          deadline = clock::now() + grace;
          continue;
        }
        // The cast cut off the fraction, so one is added: with 10.6 ms left, poll waits 11 ms and
        // does not wake just short of the deadline.
        wait_ms = static_cast<int>(left.count()) + 1;
      }

      struct pollfd fds[3];
      nfds_t nfds = 0;
      int feed_ix = -1, out_ix = -1, err_ix = -1;
      if (feed) {
        feed_ix = static_cast<int>(nfds);
        fds[nfds++] = {feed.get(), POLLOUT, 0};
      }
      if (out_read) {
        out_ix = static_cast<int>(nfds);
        fds[nfds++] = {out_read.get(), POLLIN, 0};
      }
      if (err_read) {
        err_ix = static_cast<int>(nfds);
        fds[nfds++] = {err_read.get(), POLLIN, 0};
      }
      int ready = poll(fds, nfds, wait_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        // The killed child is reaped before the throw, so that no zombie stays behind.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw sys_error("poll");
      }

      // Any event counts, not just POLLOUT: when the child has closed its stdin, poll reports an
      // error, and the write that follows turns it into EPIPE.
      if (feed_ix >= 0 && fds[feed_ix].revents != 0) {
        while (fed < input.size()) {
          ssize_t n = ::write(feed.get(), input.data() + fed, std::min<size_t>(input.size() - fed, 65536));
          if (n > 0) {
            fed += static_cast<size_t>(n);
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          // The pipe is full. `fed` keeps the place, and the next round of the loop goes on from
          // there.
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (n < 0 && errno == EPIPE) guard.saw_epipe();
          fed = input.size();  // the child stopped reading: drop the rest
        }
        if (fed >= input.size()) feed.close();
      }
      // A hang-up can come without POLLIN, so here too any event leads to a read, which then finds
      // the end.
      if (out_ix >= 0 && fds[out_ix].revents != 0) {
        if (!drain(out_read.get(), result.out)) out_read.close();
      }
      if (err_ix >= 0 && fds[err_ix].revents != 0) {
        if (!drain(err_read.get(), result.err)) err_read.close();
      }
    }
  }
  feed.close();
  out_read.close();
  err_read.close();

  int wstatus = 0;
  for (;;) {
    pid_t got = waitpid(pid, &wstatus, 0);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) throw sys_error("waitpid");
  }
  // A program ended by a signal has no exit status, so just one of the two fields is set; after
  // the kill on a timeout that is normally `signal`, with SIGKILL.
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

namespace {

// Runs `body` in a forked child after dropping to uid 65534; true when the
// drop worked and `body` returned true.
template <typename F>
bool as_nobody(F body) {
  pid_t pid = fork();
  if (pid < 0) return false;
  // The exit status is the only way back from the child, so anything `body` changes in memory is
  // lost to the caller. `body` does not run when the drop fails.
  if (pid == 0) _exit(drop_privileges() && body() ? 0 : 1);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

}  // namespace

// Asked once per process and then remembered. Without root there is nothing to drop, so the answer
// is true with no fork.
bool root_unprivileged_ok() {
  static const bool ok = geteuid() != 0 || as_nobody([] { return true; });
  return ok;
}

bool permissions_bind() {
  static const bool binds = [] {
    if (geteuid() != 0) return true;
    if (!root_unprivileged_ok()) return false;
    scratch_dir dir;
    const std::string probe = dir.file("readonly");
    write_file(probe, "x", 0444);
    const char* path = probe.c_str();
    return as_nobody([path] {
      int n = ::open(path, O_WRONLY | O_CLOEXEC);
      if (n >= 0) {
        ::close(n);
        return false;
      }
      // Only a refusal over permissions counts; an open that fails for another reason proves
      // nothing about them.
      return errno == EACCES || errno == EPERM;
    });
  }();
  return binds;
}

namespace {

// nftw hands its callback no pointer of the caller's, so the count travels through this variable;
// each thread has its own, so removals in parallel do not mix.
thread_local int dirs_unreadable = 0;

// Gives the owner full access to every directory, so that the tree can be
// listed and emptied whatever a test did to the modes.
int open_up_dir(const char* path, const struct stat* st, int flag, struct FTW*) {
  if (flag == FTW_D || flag == FTW_DNR) {
    // A directory that already has the full owner bits is not counted, so one that stays
    // unreadable for another reason does not cause further passes. One with mode 0000 is opened up
    // and counted, and the next pass can list it.
    if ((st->st_mode & S_IRWXU) != S_IRWXU) {
      chmod(path, (st->st_mode & 07777) | S_IRWXU);
      if (flag == FTW_DNR) ++dirs_unreadable;
    }
  }
  return 0;
}

// Returns 0 even when a removal fails, because any other value would end the walk and leave the
// rest of the tree.
int remove_entry(const char* path, const struct stat*, int flag, struct FTW*) {
  if (flag == FTW_DP || flag == FTW_D || flag == FTW_DNR) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;
}

void remove_tree(const std::string& path) {
  // Each pass opens up the directories it could not list before, one level
  // deeper each time.
  for (int pass = 0; pass < 64; ++pass) {
    dirs_unreadable = 0;
    nftw(path.c_str(), open_up_dir, 16, FTW_PHYS);
    if (dirs_unreadable == 0) break;
  }
  // FTW_DEPTH visits the contents before their directory, as rmdir needs it empty. FTW_PHYS keeps
  // the walk from following symbolic links, so a link is removed and its target left alone.
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

scratch_dir::scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  std::string templ = base + "/conftaly-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw sys_error("mkdtemp " + templ);
  // Open to everybody, so that a program run as uid 65534 can create files in it.
  if (chmod(templ.c_str(), 0777) != 0) {
    int err = errno;
    rmdir(templ.c_str());
    errno = err;
    throw sys_error("chmod " + templ);
  }
  dir_path = std::move(templ);
}

#else

namespace {

// The tests' paths are UTF-8, as the programs take a name that is valid
// UTF-8; std::filesystem would read a std::string in the ANSI code page.
std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Read-only files first made writable: Windows removes no other.
void remove_tree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Errors go into `ec` instead of being thrown, as the destructor of scratch_dir calls this.
  for (fs::recursive_directory_iterator it(fs_path(path), ec), end; !ec && it != end; it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
  fs::remove_all(fs_path(path), ec);
}

}  // namespace

scratch_dir::scratch_dir() {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = (tmp != nullptr && *tmp != '\0') ? fs::path(tmp) : fs::temp_directory_path();
  std::random_device seed;
  std::mt19937 pick(seed());
  constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "conftaly-test-";
    // sizeof counts the terminating zero as well, 37 in all, so the index runs from 0 to 35.
    for (int i = 0; i < 6; ++i) name += letters[pick() % (sizeof letters - 1)];
    const std::string candidate = utf8_of(base / name);
    std::error_code ec;
    // False without an error means that the name is taken, and another is tried; a real error ends
    // the search at once.
    if (fs::create_directory(fs_path(candidate), ec)) {
      dir_path = candidate;
      return;
    }
    if (ec) throw std::runtime_error("cannot create " + candidate + ": " + ec.message());
  }
  throw std::runtime_error("no free scratch directory name in " + base.string());
}

#endif

scratch_dir::~scratch_dir() {
  if (!dir_path.empty()) remove_tree(dir_path);
}

// A plain move leaves the source string in an unspecified state, but it must be empty: that is how
// the destructor knows it has nothing to remove.
scratch_dir::scratch_dir(scratch_dir&& other) noexcept : dir_path(std::exchange(other.dir_path, std::string())) {}

scratch_dir& scratch_dir::operator=(scratch_dir&& other) noexcept {
  if (this != &other) {
    if (!dir_path.empty()) remove_tree(dir_path);
    dir_path = std::exchange(other.dir_path, std::string());
  }
  return *this;
}

std::string scratch_dir::file(std::string_view name) const {
  std::string p = dir_path;
  p += '/';
  p += name;
  return p;
}

#ifdef _WIN32

std::string read_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file sets the failure bit of `bytes`, not of `in`, so it comes back as an empty
  // string and is no error.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return std::move(bytes).str();
}

// The link itself is looked at, not its target, so a dangling symbolic link exists.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(fs_path(path), ec).type() != std::filesystem::file_type::not_found && !ec;
}

// Of `mode` only the write bits have an effect: 0444 makes the file read-only, while 0644 and 0755
// give the same result.
void write_file(const std::string& path, std::string_view bytes, mode_t mode) {
  namespace fs = std::filesystem;
  const fs::path name = fs_path(path);
  std::error_code ec;
  // A read-only file of an earlier write would refuse to be truncated.
  if (fs::is_regular_file(name, ec)) fs::permissions(name, fs::perms::owner_write, fs::perm_options::add, ec);
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed by hand so that a failed flush shows in the check below; the destructor would swallow
    // it.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  if ((mode & 0222) == 0) {
    fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    if (ec) throw std::runtime_error("cannot make " + path + " read-only: " + ec.message());
  }
}

void make_dir(const std::string& path, mode_t) {
  std::error_code ec;
  if (!std::filesystem::create_directory(fs_path(path), ec)) {
    throw std::runtime_error("cannot mkdir " + path + (ec ? ": " + ec.message() : ": it exists"));
  }
}

#else

std::string read_file(const std::string& path) {
  fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) throw sys_error("cannot open " + path);
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      throw sys_error("cannot read " + path);
    }
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, std::string_view bytes, mode_t mode) {
  int n = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (n < 0) throw sys_error("cannot create " + path);
  fd f(n);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(f.get(), bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 does not set errno, and the message would name some older error.
      if (w == 0) errno = EIO;
      throw sys_error("cannot write " + path);
    }
  }
  // The mode given to open() is cut by the umask and ignored for a file that exists, so the exact
  // one is set here.
  if (fchmod(f.get(), mode) != 0) throw sys_error("cannot chmod " + path);
  // Released first: a failed close must not be retried by the destructor.
  if (::close(f.release()) != 0) throw sys_error("cannot close " + path);
}

void make_dir(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0) throw sys_error("cannot mkdir " + path);
  // mkdir's mode is cut by the umask as well: 0777 under umask 022 would leave 0755.
  if (chmod(path.c_str(), mode) != 0) throw sys_error("cannot chmod " + path);
}

#endif

// Byte 0 is the length, bytes 1 to 255 the name padded with zeros, and bytes 256 and 257 the
// conference, low byte first. Conference 300 (0x012C) gives 2C 01, and -1 gives FF FF.
std::string newsgrp_record(std::string_view name, std::int16_t conference) {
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

std::string confdesc_file(const std::vector<std::pair<int, std::string>>& records) {
  constexpr size_t rec_size = 600;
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
  // A record's place is its number, and gaps stay zero: records 0 and 2 make 1800 bytes, with
  // record 2 at 1200 and bytes 600 to 1199 all zero. No records make an empty file, as `highest`
  // is then -1.
  std::string file(static_cast<size_t>(highest + 1) * rec_size, '\0');
  for (const auto& [number, name] : records) {
    const size_t at = static_cast<size_t>(number) * rec_size;
    file[at] = static_cast<char>(static_cast<unsigned char>(name.size()));
    file.replace(at + 1, name.size(), name);
  }
  return file;
}

// Low byte first on any host: 0x12345678 gives 78 56 34 12.
std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// Every LF gets a CR, whatever stands before it, so the input must have bare LFs: CR LF would
// become CR CR LF.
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

bool permissions_bind() {
  static const bool binds = [] {
    scratch_dir dir;
    const std::string probe = dir.file("readonly");
    write_file(probe, "x", 0444);
    // Opened to append, so that the probe is not truncated if the open succeeds after all.
    std::ofstream out(fs_path(probe), std::ios::binary | std::ios::app);
    return !out;
  }();
  return binds;
}

namespace {

// The folder of the running test program, "/"-terminated.
std::string own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
    // A path that did not fit is cut and reported with the full buffer size, so only a smaller
    // length is a whole path; otherwise the buffer doubles.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return utf8_of(std::filesystem::path(path).parent_path()) + "/";
}

}  // namespace

std::string build_path(const char* name) {
  const char* env = std::getenv("CONFTALY_BUILD_DIR");
  std::string dir = (env != nullptr && *env != '\0') ? env : own_folder();
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  // An empty name asks for the directory itself, which must not get the ".exe".
  return *name == '\0' ? dir : dir + name + ".exe";
}

#else

std::string build_path(const char* name) {
  const char* env = std::getenv("CONFTALY_BUILD_DIR");
  std::string dir = (env != nullptr && *env != '\0') ? env : CONFTALY_BUILD_DIR;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name;
}

#endif

std::string fault_shim_path() { return build_path("faultshim.so"); }

void inject_fault(run_spec& job, const std::string& fault, const std::string& counts) {
  if (job.unprivileged) throw std::invalid_argument("injectfault: not for an unprivileged run");
  // The Windows unsupported() recognises a fault-injection job by this very entry, and build_env()
  // lets these values replace earlier ones of the same names in the job.
  job.env.emplace_back("LD_PRELOAD", fault_shim_path());
  job.env.emplace_back("CONFTALY_FAULT", fault);
  if (!counts.empty()) job.env.emplace_back("CONFTALY_FAULT_COUNTS", counts);
  // A shared AddressSanitizer runtime (g++'s) wants to come first of all
  // preloaded libraries; the injector does not mind coming before it.
  job.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
}

}  // namespace test_support
