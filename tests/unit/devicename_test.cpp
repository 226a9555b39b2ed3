// The names Windows keeps for its devices, refused as the board's folders.
#include "platform/devicename.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceName, TheDevicesInAnyCaseAndWithAnExtension) {
  // A device name counts in any component, as in C:/con/x, and ends at the first dot, spaces
  // before it dropped: "aux .log" is aux.
  for (const char* path : {"nul", "NUL", "CON", "prn", "Aux", "com1", "COM9", "lpt1", "LPT9", "nul.txt", "con.tar.gz",
                           "aux .log", "C:\\bbs\\nul", "C:/con/x", "\\\\server\\share\\lpt3.doc", "Z:nul"}) {
    EXPECT_TRUE(dos::names_device(path)) << path;
  }
}

TEST(DeviceName, NamesThatOnlyLookAlike) {
  // com0 and com10 fall outside the single digits 1 to 9; x.con has its device name only after the
  // dot.
  for (const char* path : {"", "null", "nul1", "com", "com0", "com10", "lpt", "conftaly", "console", "auxiliary",
                           "C:\\WILDCAT", "board\\nuls", ".nul", "x.con", "C:\\bbs\\"}) {
    EXPECT_FALSE(dos::names_device(path)) << path;
  }
}

}  // namespace
