// The time stamp of a gateway run's start line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/logfacts.h"
#include "unitsupport.h"

namespace {

using unitsupport::tzpin;

struct stampcase {
  std::string piece;
  eventtime want;  // 0: no time
};

void checkstamps(const char* zone, const std::vector<stampcase>& cases) {
  tzpin pin(zone);
  for (const stampcase& c : cases) EXPECT_EQ(parsestamp(c.piece), c.want) << zone << ": \"" << c.piece << '"';
}

TEST(ParseStamp, Utc) {
  const std::string start = "wcUUCP Starting Export ";
  checkstamps("UTC0", {
                          {start + "10:15 pm 03/14/94\n", 763683300},
                          {"wcUUCP Starting Import 10:15 pm 03/14/94\n", 763683300},
                          {start + "12:05 am 03/15/94\n", 763689900},
                          {start + "12:05 pm 03/14/94\n", 763646700},
                          {start + "1:05 pm 03/14/94\n", 763650300},  // the blank before the 1 is needed
                          {start + "1:05 PM 03/14/94\n", 763607100},  // anything but "pm" is am
                          {start + "12:05 PM 03/14/94\n", 763603500},
                          {start + "10:15 p.m. 03/14/94\n", 763640100},
                          {start + "10:15 pmx 03/14/94\n", 763640100},
                          {start + "10:15pm 03/14/94\n", 763683300},
                          {start + "10:15 pm 03/14/05\n", 1110838500},
                          {start + "10:15 pm 03/14/79\n", 3446057700},
                          {start + "10:15 pm 03/14/99\n", 921449700},
                          {start + "12:00 am 01/01/80\n", 315532800},
                          {start + "10:15 pm 01/00/80\n", 0},  // 31 December 1979
                          {start + "10:15 pm 03/14/1994\n", 0},
                          {start + "10:75 pm 03/14/94\n", 763686900},  // fields carry over
                          {start + "13:05 pm 03/14/94\n", 763693500},
                          {start + "10:15 pm 03/14/94 and more\n", 763683300},
                          {start + "10:15 pm 03/14/94", 763683300},
                          {"wcUUCP Starting Export\t1:05\tpm\t03/\t14/\t94\n", 763650300},
                          {"10:15 pm 03/14/94\n", 763683300},                       // ":" at index 2
                          {"1:05 pm 03/14/94\n", 0},                                // ":" at index 1
                          {":05 pm 03/14/94\n", 0},                                 // ":" at index 0
                          {"wcUUCP Starting Export\n", 0},                          // no ":"
                          {"Note: wcUUCP Starting Export 10:15 pm 03/14/94\n", 0},  // the first ":" counts
                          {"wcUUCP Starting Export1:05 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14\n", 0},
                          {start + "10:15 pm\n", 0},
                          {start + "10:15\n", 0},
                          {start + "10: pm 03/14/94\n", 0},
                          {start + "10:15 pm 03-14-94\n", 0},
                          {start + "10:15 pm 03 /14/94\n", 0},  // "/" follows the number directly
                          // Fields at the ends of int: carried, never overflowing.
                          {start + "10:15 pm -2147483648/14/94\n", 0},
                          {start + "10:2147483647 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14/2147483647\n", 0},
                          {start + "1 :05 pm 03/14/94\n", 0},
                          {start + "10:15 pm03/14/94\n", 0},
                          {start + "10:99999999999 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14/99999999999\n", 0},
                          // The common form and its near misses.
                          {start + "10:15 pm 03/14/940\n", 0},
                          {start + "10:15 pm 03/14/9\n", 1237068900},
                          {start + " 9:05 pm 03/14/94\n", 763679100},
                          {start + "\t9:05 pm 03/14/94\n", 763679100},
                          {start + "10:15 pm  03/14/94\n", 763683300},
                          {start + "10:15  pm 03/14/94\n", 763683300},
                          {start + "10:15 p 03/14/94\n", 763640100},
                          {start + "10:15 pm 3/14/94\n", 763683300},
                          {start + "10:15 pm 03/4/94\n", 762819300},
                          {start + "-1:15 pm 03/14/94\n", 763643700},
                          {start + "+1:15 pm 03/14/94\n", 763650900},
                          {start + "10:1x pm 03/14/94\n", 0},
                          {start + "1a:15 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14/94x\n", 763683300},
                          {start + "10:15 pm 03/14/9x\n", 1237068900},
                          {start + "10:15 pm 0x/14/94\n", 0},
                          {start + "10:150 pm 03/14/94\n", 763691400},
                          {start + "00:00 am 00/00/00\n", 943920000},
                          {start + "99:99 pm 99/99/99\n", 1181579940},
                      });
}

TEST(ParseStamp, EasternWithDaylightTime) {
  checkstamps("EST5EDT,M4.1.0,M10.5.0", {
                                            {"wcUUCP Starting Import 10:15 pm 07/04/96\n", 836532900},
                                            {"wcUUCP Starting Import 10:15 pm 03/14/94\n", 763701300},
                                            {"wcUUCP Starting Export  2:30 am 04/07/96\n", 828858600},
                                        });
  tzpin pin("EST5EDT,M4.1.0,M10.5.0");
  EXPECT_EQ(datetext(parsestamp("wcUUCP Starting Import 10:15 pm 07/04/96\n")), "Thu Jul 04 22:15:00 1996\n");
}

}  // namespace
