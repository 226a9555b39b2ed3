// CONFTALY: per conference, the messages that the mail and news gateway
// exported and imported since the last run.
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "report/conftaly.h"

int main(int argc, char** argv) {
  console::init();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return conftaly(args);
}
