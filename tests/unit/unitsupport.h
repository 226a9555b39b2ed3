// Small fixtures shared by the unit tests: a pinned time zone, a scratch
// working directory, captured standard output and blank-padded names.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "report/conftable.h"
#include "testsupport.h"

namespace unit_support {

// Sets TZ to a POSIX rule string for the lifetime of the object.
class tz_pin {
 public:
  explicit tz_pin(const char* rule) {
#ifdef _WIN32
    // The Windows clock reads TZ once a process; a second zone would go
    // unseen.  ctest runs each test in a process of its own.
    static const std::string first = rule;
    if (first != rule) ADD_FAILURE() << "TZ " << rule << " pinned after " << first << " in one process";
#endif
    if (const char* old = std::getenv("TZ")) saved = old;
    put(rule);
  }
  ~tz_pin() { put(saved ? saved->c_str() : nullptr); }
  tz_pin(const tz_pin&) = delete;
  tz_pin& operator=(const tz_pin&) = delete;

 private:
  static void put(const char* rule) {
#ifdef _WIN32
    ::_putenv_s("TZ", rule != nullptr ? rule : "");
    ::_tzset();
#else
    if (rule != nullptr) {
      ::setenv("TZ", rule, 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
#endif
  }

  std::optional<std::string> saved;
};

// A scratch directory that is the current directory while the object lives.
class in_scratch {
 public:
  in_scratch() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd");
    before = buffer;
    if (::chdir(dir.path().c_str()) != 0) throw std::runtime_error("chdir");
  }
  ~in_scratch() {
    if (::chdir(before.c_str()) != 0) std::abort();
  }
  in_scratch(const in_scratch&) = delete;
  in_scratch& operator=(const in_scratch&) = delete;

  std::string file(std::string_view name) const { return dir.file(name); }

 private:
  test_support::scratch_dir dir;
  std::string before;
};

// What `body` writes on standard output through the console, with the
// CR LF that ends each line on Windows taken as LF.
inline std::string capture_out(const std::function<void()>& body) {
  console::flush();
  testing::internal::CaptureStdout();
  body();
  console::flush();
  std::string out = testing::internal::GetCapturedStdout();
#ifdef _WIN32
  std::string lf;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) ADD_FAILURE() << "a line ends without CR at byte " << i;
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    lf += out[i];
  }
  out = std::move(lf);
#endif
  return out;
}

// A name as a loaded table holds it: blank-padded to 39 characters.
inline std::string padded(std::string_view name) {
  std::string field(name.substr(0, name_width));
  field.resize(name_width, ' ');
  return field;
}

// Characters that differ from line to line, so that a piece taken from the
// wrong place shows.
inline std::string pattern(std::size_t length, char first = 'A') {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
  return text;
}

}  // namespace unit_support
