// CONFTALY: per conference, the messages that the mail and news gateway
// exported and imported since the last run.
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/console.h"
#include "report/conftaly.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The scan's threads make each chunk's facts and the walking thread frees
  // them: with one heap for all, what one frees the others take again,
  // where a heap of each thread's own would keep its share
  // (docs/benchmarks.md).  The threads allocate a few times a chunk, so
  // none waits.
  mallopt(M_ARENA_MAX, 1);
#endif
  console::init();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return conftaly(args);
}
