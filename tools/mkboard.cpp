// mkboard: writes a board directory for trying out and testing CONFTALY:
// the board's conference file confdesc.dat, the gateway's newsgroup file
// newsgrps.dat and the gateway's log WCUUCP.LOG.
//
//   mkboard [--sample] DIR
//   mkboard [--conferences N] [--log-bytes B] [--seed S] [--long-names]
//           [--naming words|sharedends|lastdigits] DIR
//
// The output depends on the options alone: every random choice comes from a
// splitmix64 generator of our own, so the same options give the same bytes
// on every machine and with every library.  Conference 1 is always "E-Mail",
// so the boards are meant to be reported with -e1.  Nothing is printed on
// success; a failure prints one line on standard error and gives status 1.
//
// --naming chooses the shape of the conference names, which the log's import
// lines name them by: "words" (the default) gives two topic words and the
// number; "sharedends" gives names that agree in their length and in their
// first and last eight bytes, the number in the middle ("Regional 00002 Echo
// Mail Area"); "lastdigits" gives names that differ only in the number at
// their end ("Regional Echo Mail Area 00002").  The last two keep their shape
// under --long-names, which then lengthens only the newsgroup names.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t confrecsize = 600;   // confdesc.dat record
constexpr std::size_t grouprecsize = 258;  // newsgrps.dat record
constexpr std::size_t groupnumberat = 256;
constexpr std::size_t maxnamelen = 255;   // what the length byte can say
constexpr std::size_t tablenamelen = 39;  // what CONFTALY keeps of a name
constexpr int emailconf = 1;
constexpr int maxconfnumber = 32767;
// Conference numbers handed to newsgroups: 2..32767, so the first 32,766
// newsgroups (the most the conference list can hold) get distinct ones.
constexpr int firstgroupconf = 2;
constexpr int distinctgroupconfs = maxconfnumber - firstgroupconf + 1;
constexpr long maxgroups = 65537;

constexpr std::uint64_t defaultseed = 19960314;
constexpr std::uint64_t defaultlogbytes = 64 * 1024;
constexpr long defaultconferences = 40;
constexpr std::size_t flushat = 8 * 1024 * 1024;

// --- Deterministic random numbers -------------------------------------------

struct prng {
  std::uint64_t state;
};

std::uint64_t rngnext(prng& r) {
  r.state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = r.state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// 0..n-1 for n > 0.  The modulo bias is far below anything that matters here.
std::uint32_t rngbelow(prng& r, std::uint32_t n) { return static_cast<std::uint32_t>(rngnext(r) % n); }

// True in `per` cases out of `of`.
bool rngchance(prng& r, std::uint32_t per, std::uint32_t of) { return rngbelow(r, of) < per; }

// --- Text helpers ------------------------------------------------------------

void appendint(std::string& out, std::int64_t value) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, res.ptr);
}

// Zero-padded to `width` digits, for values that fit.
void appendpadded(std::string& out, std::int64_t value, int width) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  for (auto n = res.ptr - digits; n < width; ++n) out.push_back('0');
  out.append(digits, res.ptr);
}

void endline(std::string& out) { out.append("\r\n"); }

// Lower-case filler words: they can never form one of the log's keywords,
// which all hold capitals.
constexpr std::string_view fillerwords[] = {"batch", "article", "spool", "header",  "path",  "queue",
                                            "retry", "bytes",   "host",  "link",    "ok",    "done",
                                            "news",  "mail",    "sent",  "waiting", "files", "compressed"};

void appendfiller(prng& r, std::string& out, std::size_t length) {
  while (out.size() < length) {
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
    out.append(fillerwords[rngbelow(r, std::size(fillerwords))]);
  }
  out.resize(length);
}

// --- The board's files ---------------------------------------------------------

struct newsgroup {
  std::string name;
  int number;
};

struct board {
  std::vector<std::string> confnames;  // by conference number; "" = no name
  std::vector<newsgroup> groups;       // in file order
};

// Record k is conference k: the length byte, the name, zeros after it.
std::string makeconfdesc(const board& b) {
  std::string data(b.confnames.size() * confrecsize, '\0');
  for (std::size_t k = 0; k < b.confnames.size(); ++k) {
    const std::string& name = b.confnames[k];
    data[k * confrecsize] = static_cast<char>(name.size());
    name.copy(&data[k * confrecsize + 1], name.size());
  }
  return data;
}

// Length byte, 255 name bytes, signed 16-bit little-endian number at 256.
std::string makenewsgrps(const board& b) {
  std::string data(b.groups.size() * grouprecsize, '\0');
  for (std::size_t i = 0; i < b.groups.size(); ++i) {
    const newsgroup& g = b.groups[i];
    const std::size_t at = i * grouprecsize;
    data[at] = static_cast<char>(g.name.size());
    g.name.copy(&data[at + 1], g.name.size());
    const auto number = static_cast<std::uint16_t>(g.number);
    data[at + groupnumberat] = static_cast<char>(number & 0xff);
    data[at + groupnumberat + 1] = static_cast<char>(number >> 8);
  }
  return data;
}

board sampleboard() {
  board b;
  b.confnames.resize(22);
  b.confnames[0] = "Main Board";
  b.confnames[emailconf] = "E-Mail";
  b.confnames[3] = "Ham Radio";
  b.confnames[12] = "Book Talk";
  b.confnames[15] = "Testing";
  b.confnames[21] = "Forth Programming";
  // Two newsgroups feed Ham Radio, as on most boards; the capitals of
  // Rec.Arts.Books are lowered when CONFTALY loads the table.
  b.groups = {{"rec.radio.amateur.misc", 3},
              {"rec.radio.amateur.antenna", 3},
              {"Rec.Arts.Books", 12},
              {"alt.test", 15},
              {"comp.lang.forth", 21}};
  return b;
}

constexpr std::string_view topicwords[] = {
    "Amateur",   "Antiques", "Astronomy", "Aviation",  "Books",    "Boating",  "Chess",       "Cooking",
    "Computing", "Cycling",  "Drama",     "Fantasy",   "Film",     "Forth",    "Gardening",   "History",
    "Humour",    "Jazz",     "Modems",    "Music",     "Painting", "Pascal",   "Poetry",      "Radio",
    "Railways",  "Recipes",  "Sailing",   "Science",   "Software", "Space",    "Sports",      "Theatre",
    "Travel",    "Weather",  "Writing",   "Genealogy", "Networks", "Graphics", "Electronics", "Unix"};

constexpr std::string_view hierarchies[] = {"comp", "rec", "sci", "alt", "misc", "news", "soc", "talk"};

// A name grown with filler to a length of 40..255.
void makelong(prng& r, std::string& name, char separator) {
  const std::size_t length = 40 + rngbelow(r, maxnamelen - 40 + 1);
  std::string tail;
  appendfiller(r, tail, length - name.size() - 1);
  for (char& c : tail) {
    if (c == ' ') c = separator;
  }
  name.push_back(separator);
  name.append(tail);
}

enum class naming { words, sharedends, lastdigits };

// Every conference number 2..32767 in five digits: the patterned names are
// then all of one length, and none can be the beginning of another.
constexpr int confnumberdigits = 5;

// The fixed parts of the patterned names.  Under sharedends the parts on
// either side of the number are eight bytes or more, so that all the names
// agree in their first and last eight bytes.
constexpr std::string_view sharedhead = "Regional ";
constexpr std::string_view sharedtail = " Echo Mail Area";
constexpr std::string_view lastdigitshead = "Regional Echo Mail Area ";
constexpr std::size_t sharedbytes = 8;
static_assert(sharedhead.size() >= sharedbytes && sharedtail.size() >= sharedbytes);
static_assert(sharedhead.size() + confnumberdigits + sharedtail.size() <= tablenamelen);
static_assert(lastdigitshead.size() + confnumberdigits <= tablenamelen);

// Conference names hold the zero-padded conference number, so that no name
// is the beginning of another (CONFTALY matches import names as prefixes),
// within the 39 characters the table keeps.  The words are drawn under
// every naming, so that the newsgroups and the log's runs come out alike.
std::string makeconfname(prng& r, int number, bool longnames, naming shape) {
  std::string name(topicwords[rngbelow(r, std::size(topicwords))]);
  name.push_back(' ');
  name.append(topicwords[rngbelow(r, std::size(topicwords))]);
  name.push_back(' ');
  appendpadded(name, number, confnumberdigits);
  if (longnames && rngchance(r, 1, 8)) makelong(r, name, ' ');
  if (shape == naming::sharedends) {
    name = sharedhead;
    appendpadded(name, number, confnumberdigits);
    name.append(sharedtail);
  } else if (shape == naming::lastdigits) {
    name = lastdigitshead;
    appendpadded(name, number, confnumberdigits);
  }
  return name;
}

std::string makegroupname(prng& r, long index, bool longnames) {
  std::string name(hierarchies[rngbelow(r, std::size(hierarchies))]);
  for (int part = 0; part < 2; ++part) {
    name.push_back('.');
    std::string_view word = topicwords[rngbelow(r, std::size(topicwords))];
    for (char c : word) {
      name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  name.push_back('.');
  appendint(name, index);
  // Some gateways keep the capitals a sysop typed in.
  if (rngchance(r, 1, 8)) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      if ((i == 0 || name[i - 1] == '.') && name[i] >= 'a' && name[i] <= 'z') {
        name[i] = static_cast<char>(name[i] - 'a' + 'A');
      }
    }
  }
  if (longnames && rngchance(r, 1, 8)) makelong(r, name, '.');
  return name;
}

board generatedboard(long conferences, std::uint64_t seed, bool longnames, naming shape) {
  prng r{seed};
  board b;
  const long distinct = conferences < distinctgroupconfs ? conferences : distinctgroupconfs;
  b.confnames.resize(static_cast<std::size_t>(firstgroupconf + distinct));
  b.confnames[0] = "Main Board";
  b.confnames[emailconf] = "E-Mail";
  for (long k = 0; k < distinct; ++k) {
    const int number = firstgroupconf + static_cast<int>(k);
    b.confnames[static_cast<std::size_t>(number)] = makeconfname(r, number, longnames, shape);
  }
  // Beyond 32,766 newsgroups the numbers come round again: several
  // newsgroups then feed one conference.
  b.groups.reserve(static_cast<std::size_t>(conferences));
  for (long i = 0; i < conferences; ++i) {
    const int number = firstgroupconf + static_cast<int>(i % distinctgroupconfs);
    b.groups.push_back({makegroupname(r, i, longnames), number});
  }
  return b;
}

// --- Writing files ---------------------------------------------------------------

void failed(const fs::path& path, int err) {
  std::fprintf(stderr, "mkboard: cannot write %s: %s\n", path.string().c_str(), std::strerror(err));
}

// Streams one file out in big blocks; the first failure is kept.
struct outfile {
  fs::path path;
  std::FILE* file = nullptr;
  int err = 0;
  std::uint64_t written = 0;
};

bool outopen(outfile& f, const fs::path& path) {
  f.path = path;
  errno = 0;
  f.file = std::fopen(path.string().c_str(), "wb");
  if (f.file == nullptr) {
    failed(path, errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

bool outwrite(outfile& f, std::string_view data) {
  if (f.err != 0) return false;
  errno = 0;
  if (std::fwrite(data.data(), 1, data.size(), f.file) != data.size()) {
    f.err = errno != 0 ? errno : EIO;
    return false;
  }
  f.written += data.size();
  return true;
}

// Flushes and closes; reports the first failure, the close's included.
bool outclose(outfile& f) {
  errno = 0;
  if (f.err == 0 && std::fflush(f.file) != 0) f.err = errno != 0 ? errno : EIO;
  errno = 0;
  if (std::fclose(f.file) != 0 && f.err == 0) f.err = errno != 0 ? errno : EIO;
  f.file = nullptr;
  if (f.err != 0) {
    failed(f.path, f.err);
    return false;
  }
  return true;
}

bool writewhole(const fs::path& path, std::string_view data) {
  outfile f;
  if (!outopen(f, path)) return false;
  outwrite(f, data);
  return outclose(f);
}

// --- The sample log ----------------------------------------------------------------

// Four days of runs on the sample board.  With -e1 every count is credited
// except conference 99 (exports) and Science Fiction (imports), which the
// board does not have.  One chatter line is longer than 95 characters.
constexpr std::string_view samplelog[] = {
    "Gateway log opened by wcUUCP setup",
    "wcUUCP Starting Export 07:30 pm 03/14/96",
    "Scanning conferences for new messages",
    "Exported: 12 messages for conference (3)",
    "Exported: 4 messages for conference (15)",
    "Exported: 2 messages for conference (99)",
    "Packing outbound batch D.uunetN0001, 2 files",
    "Calling uunet.example.com on COM2 at 14400 baud",
    "Sent 18432 bytes, call complete",
    "!!! End Of File",
    "wcUUCP Starting Import 10:15 pm 03/14/96",
    "Unbatching D.uunetX0417, 8 articles",
    "*** Imported 5 messages into conference: Ham Radio",
    "*** Imported 3 messages into conference: I-Book Talk",
    "Tossing complete, 0 duplicates",
    "Import Rate: 3 per minute",
    "wcUUCP Starting Import 12:05 am 03/15/96",
    "Unbatching D.uunetX0418, 9 articles",
    "*** Imported 7 messages into conference: Ham Radio",
    "*** Imported 2 messages into conference: Testing",
    "Tossing complete, 0 duplicates",
    "Import Rate: 4 per minute",
    "Cleaning up spool directory C:\\UUCP\\SPOOL",
    "wcUUCP Starting Export  9:40 am 03/15/96",
    "Scanning conferences for new messages",
    "Exported: 3 messages for conference (21)",
    "Exported: 1 message for conference (12)",
    "Packing outbound batch D.uunetN0002, 1 file",
    "Calling uunet.example.com on COM2 at 14400 baud",
    "Sent 6210 bytes, call complete",
    "!!! End Of File",
    "wcUUCP Starting Import  1:05 pm 03/15/96",
    "Unbatching D.uunetX0419, 10 articles",
    "Duplicate article <1996Mar15.101233.4711@news.example.net> dropped, "
    "already seen in alt.test and comp.lang.forth",
    "*** Imported 6 messages into conference: Forth Programming",
    "*** Imported 2 messages into conference: Science Fiction",
    "Tossing complete, 1 duplicate",
    "Import Rate: 5 per minute",
    "wcUUCP Starting Export 07:30 pm 03/15/96",
    "Scanning conferences for new messages",
    "Exported: 9 messages for conference (1)",
    "Exported: 5 messages for conference (3)",
    "Packing outbound mail and news, 2 files",
    "Calling uunet.example.com on COM2 at 14400 baud",
    "Sent 21870 bytes, call complete",
    "!!! End Of File",
    "wcUUCP Starting Import 11:50 pm 03/15/96",
    "Unpacking mail packet D.uunetX0420",
    "*** Imported 4 messages into conference: E-Mail",
    "*** Imported 1 message into conference: I-Testing",
    "Tossing complete, 0 duplicates",
    "Import Rate: 2 per minute",
    "wcUUCP Starting Export 12:30 pm 03/16/96",
    "Scanning conferences for new messages",
    "Exported: 6 messages for conference (12)",
    "Exported: 2 messages for conference (15)",
    "Packing outbound batch D.uunetN0003, 2 files",
    "Calling uunet.example.com on COM2 at 14400 baud",
    "Line busy, retrying in 60 seconds",
    "Sent 11204 bytes, call complete",
    "!!! End Of File",
    "wcUUCP Starting Import 07:45 pm 03/16/96",
    "Unbatching D.uunetX0421, 11 articles",
    "*** Imported 8 messages into conference: I-Book Talk",
    "*** Imported 3 messages into conference: Forth Programming",
    "Tossing complete, 0 duplicates",
    "Import Rate: 6 per minute",
    "Cleaning up spool directory C:\\UUCP\\SPOOL",
    "wcUUCP Starting Export 07:30 am 03/17/96",
    "Scanning conferences for new messages",
    "Exported: 4 messages for conference (21)",
    "Exported: 1 message for conference (3)",
    "Packing outbound batch D.uunetN0004, 2 files",
    "Calling uunet.example.com on COM2 at 14400 baud",
    "Sent 7731 bytes, call complete",
    "!!! End Of File",
    "wcUUCP Starting Import 08:10 am 03/17/96",
    "Unbatching D.uunetX0422, 3 articles",
    "*** Imported 2 messages into conference: Ham Radio",
    "*** Imported 1 message into conference: Testing",
    "Tossing complete, 0 duplicates",
    "Import Rate: 2 per minute",
};

bool writesamplelog(const fs::path& path) {
  std::string text;
  for (std::string_view line : samplelog) {
    text.append(line);
    endline(text);
  }
  return writewhole(path, text);
}

// --- The generated log ---------------------------------------------------------------

// Time stamps are minutes since 1980-01-01 00:00 local time.  The two-digit
// years of the log reach from 1980 to 2079.
constexpr std::int64_t minutesperday = 24 * 60;
constexpr std::int64_t centurydays = 36525;  // 1980-01-01 to 2080-01-01
// No run starts between 01:00 and 03:59, the hours in which daylight saving
// begins and ends, so every later stamp is also a later time.
constexpr int quietfrom = 1;
constexpr int quietto = 4;
constexpr std::int64_t usableperday = (24 - (quietto - quietfrom)) * 60;
// Measured average length of a generated run, a little low on purpose so
// that the time stamps rather reach too short than past 2079.
constexpr std::uint64_t bytesperrun = 330;
constexpr std::int64_t widestep = 90;  // mean minutes between runs

// Days since 1980-01-01 of a date of the Gregorian calendar.
std::int64_t daysfromcivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 - 3652;
}

void civilfromdays(std::int64_t days, int& y, unsigned& m, unsigned& d) {
  const std::int64_t z = days + 3652 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

// hh:mm am mm/dd/yy; an hour below 10 has a leading zero or a blank.
void appendstamp(std::string& out, std::int64_t minutes, bool blankhour) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civilfromdays(minutes / minutesperday, y, m, d);
  const auto ofday = static_cast<int>(minutes % minutesperday);
  const int hour = ofday / 60;
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  if (hour12 < 10) out.push_back(blankhour ? ' ' : '0');
  appendint(out, hour12);
  out.push_back(':');
  appendpadded(out, ofday % 60, 2);
  out.append(hour < 12 ? " am " : " pm ");
  appendpadded(out, m, 2);
  out.push_back('/');
  appendpadded(out, d, 2);
  out.push_back('/');
  appendpadded(out, y % 100, 2);
}

constexpr std::string_view hosts[] = {"uunet.example.com", "news.example.net", "mail.example.org", "relay.example.edu"};

std::string_view pickhost(prng& r) { return hosts[rngbelow(r, std::size(hosts))]; }

struct loggen {
  prng r;
  const board* b;
  std::string out;
  int knowncount;  // conferences 2 .. 1 + knowncount are fed by newsgroups
  std::int64_t now;
  std::int64_t meanstep;
};

// One line of gateway chatter, free of every text the scanner looks for.
void appendchatter(loggen& g) {
  prng& r = g.r;
  std::string& out = g.out;
  switch (rngbelow(r, 14)) {
    case 0:
      out.append("Scanning conference ");
      appendint(out, firstgroupconf + rngbelow(r, static_cast<std::uint32_t>(g.knowncount)));
      out.append(" for new messages");
      break;
    case 1:
      out.append("Packing outbound batch D.uunetN");
      appendpadded(out, rngbelow(r, 10000), 4);
      break;
    case 2:
      out.append("Calling ");
      out.append(pickhost(r));
      out.append(" on COM");
      appendint(out, 1 + rngbelow(r, 4));
      out.append(rngchance(r, 1, 2) ? " at 14400 baud" : " at 2400 baud");
      break;
    case 3:
      out.append("Connected to ");
      out.append(pickhost(r));
      out.append(", login ok");
      break;
    case 4:
      out.append("Sent ");
      appendint(out, rngbelow(r, 500000));
      out.append(" bytes to ");
      out.append(pickhost(r));
      break;
    case 5:
      out.append("Received ");
      appendint(out, rngbelow(r, 500000));
      out.append(" bytes from ");
      out.append(pickhost(r));
      break;
    case 6:
      out.append("Unbatching D.uunetX");
      appendpadded(out, rngbelow(r, 10000), 4);
      out.append(", ");
      appendint(out, 1 + rngbelow(r, 200));
      out.append(" articles");
      break;
    case 7:
      out.append("Article ");
      appendint(out, rngbelow(r, 100000));
      out.append(" tossed to conference ");
      appendint(out, firstgroupconf + rngbelow(r, static_cast<std::uint32_t>(g.knowncount)));
      break;
    case 8:
      out.append("Duplicate article <");
      appendint(out, rngbelow(r, 1000000));
      out.push_back('@');
      out.append(pickhost(r));
      out.append("> dropped");
      break;
    case 9:
      out.append("Spool directory C:\\UUCP\\SPOOL holds ");
      appendint(out, rngbelow(r, 300));
      out.append(" files");
      break;
    case 10:
      out.append("Call complete, ");
      appendint(out, rngbelow(r, 500000));
      out.append(" bytes sent, ");
      appendint(out, rngbelow(r, 500000));
      out.append(" received");
      break;
    case 11: out.append("Compressing batch with 16-bit compress"); break;
    case 12:
      out.append("Mail for ");
      out.append(pickhost(r));
      out.append(" queued, ");
      appendint(out, rngbelow(r, 50000));
      out.append(" bytes");
      break;
    default:
      out.append("Disk space free: ");
      appendint(out, rngbelow(r, 400000));
      out.append(" KB");
      break;
  }
}

// A line is made long (over 95 characters) about once in a hundred.
bool makeitlong(loggen& g) { return rngchance(g.r, 10, 800); }

void chatterline(loggen& g) {
  const std::size_t start = g.out.size();
  appendchatter(g);
  if (makeitlong(g)) {
    std::string tail(", ");
    appendfiller(g.r, tail, 96 + rngbelow(g.r, 100) - (g.out.size() - start));
    g.out.append(tail);
  }
  endline(g.out);
}

// Starts a count line that is to be long.  Either the count line gets
// trailing text (kept clear of the scanner's texts) or the line begins with
// exactly 95 characters of other text, so that the count line stands whole
// in the second piece that CONFTALY reads.  Gives true for trailing text.
bool longcountstart(loggen& g, bool exportline) {
  if (exportline && rngchance(g.r, 1, 2)) return true;
  std::string lead;
  appendfiller(g.r, lead, 94);
  lead.push_back(' ');
  g.out.append(lead);
  return false;
}

std::string_view countword(std::int64_t count) { return count == 1 ? " message" : " messages"; }

std::int64_t pickcount(prng& r) { return rngchance(r, 1, 20) ? rngbelow(r, 1000) : rngbelow(r, 40); }

// A number the table does not hold: conference 0 (the main board, fed by no
// newsgroup), a free number up to 32767, or one beyond the 16-bit range.
std::int64_t unknownnumber(loggen& g) {
  const std::int64_t highest = firstgroupconf + g.knowncount - 1;
  const std::uint32_t pick = rngbelow(g.r, 10);
  if (pick < 3) return 0;
  if (pick < 7 && highest < maxconfnumber) {
    return highest + 1 + rngbelow(g.r, static_cast<std::uint32_t>(maxconfnumber - highest));
  }
  return 32768 + rngbelow(g.r, 100000 - 32768);
}

std::int64_t knownnumber(loggen& g) {
  if (rngchance(g.r, 1, 20)) return emailconf;
  return firstgroupconf + rngbelow(g.r, static_cast<std::uint32_t>(g.knowncount));
}

void exportline(loggen& g) {
  const bool known = !rngchance(g.r, 3, 100);
  const std::int64_t number = known ? knownnumber(g) : unknownnumber(g);
  const std::int64_t count = pickcount(g.r);
  const bool longline = makeitlong(g);
  const bool trailing = longline && longcountstart(g, true);
  const std::size_t start = g.out.size();
  g.out.append("Exported: ");
  appendint(g.out, count);
  g.out.append(countword(count));
  g.out.append(" for conference (");
  appendint(g.out, number);
  g.out.push_back(')');
  if (trailing) {
    std::string tail(" - ");
    appendfiller(g.r, tail, 96 + rngbelow(g.r, 60) - (g.out.size() - start));
    g.out.append(tail);
  }
  endline(g.out);
}

// The conference name as the gateway writes it: the 39 characters the table
// keeps of it, trailing blanks dropped.
std::string_view lognameof(const std::string& confname) {
  std::string_view name(confname);
  if (name.size() > tablenamelen) name = name.substr(0, tablenamelen);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

void importline(loggen& g) {
  std::string name;
  if (!rngchance(g.r, 3, 100)) {
    name = lognameof(g.b->confnames[static_cast<std::size_t>(knownnumber(g))]);
  } else {
    // Not in the table: a board conference fed by no newsgroup, a name that
    // differs only in case, or one the board never had.
    const std::uint32_t pick = rngbelow(g.r, 4);
    if (pick == 0) {
      name = "Main Board";
    } else if (pick == 1) {
      name = lognameof(g.b->confnames[static_cast<std::size_t>(knownnumber(g))]);
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    } else {
      name = "Lost Conference ";
      appendpadded(name, rngbelow(g.r, 100000), 5);
    }
  }
  const std::int64_t count = pickcount(g.r);
  if (makeitlong(g)) longcountstart(g, false);
  g.out.append("*** Imported ");
  appendint(g.out, count);
  g.out.append(countword(count));
  g.out.append(" into conference: ");
  if (rngchance(g.r, 1, 5)) g.out.append("I-");
  g.out.append(name);
  endline(g.out);
}

void startline(loggen& g, bool exportrun) {
  if (rngchance(g.r, 1, 10)) g.out.append(">> ");
  g.out.append(exportrun ? "wcUUCP Starting Export " : "wcUUCP Starting Import ");
  appendstamp(g.out, g.now, rngchance(g.r, 1, 2));
  endline(g.out);
}

// Moves to the next run's start, later by at least a minute.
void advance(loggen& g) {
  g.now += 1 + rngbelow(g.r, static_cast<std::uint32_t>(2 * g.meanstep - 1));
  const auto hour = static_cast<int>(g.now % minutesperday / 60);
  if (hour >= quietfrom && hour < quietto) g.now += (quietto - hour) * 60;
  // Past 2079 the two-digit years would read as 1980 again; start over there
  // openly.  Only logs of many gigabytes get that far.
  if (g.now >= centurydays * minutesperday) g.now -= centurydays * minutesperday;
}

void generaterun(loggen& g) {
  const bool exportrun = rngchance(g.r, 1, 2);
  startline(g, exportrun);
  const std::uint32_t before = 1 + rngbelow(g.r, 3);
  for (std::uint32_t i = 0; i < before; ++i) chatterline(g);
  const std::uint32_t counts = rngbelow(g.r, 7);
  for (std::uint32_t i = 0; i < counts; ++i) {
    if (rngchance(g.r, 3, 10)) chatterline(g);
    if (exportrun) {
      exportline(g);
    } else {
      importline(g);
    }
  }
  const std::uint32_t after = rngbelow(g.r, 3);
  for (std::uint32_t i = 0; i < after; ++i) chatterline(g);
  if (exportrun) {
    g.out.append("!!! End Of File\r\n");
  } else {
    g.out.append("Import Rate: ");
    appendint(g.out, 1 + rngbelow(g.r, 30));
    g.out.append(" per minute\r\n");
  }
  if (rngchance(g.r, 1, 4)) chatterline(g);
}

bool writegeneratedlog(const fs::path& path, const board& b, std::uint64_t logbytes, std::uint64_t seed) {
  loggen g{prng{seed ^ 0x6c6f6766696c65ULL}, &b, {}, 0, 0, widestep};
  g.knowncount = static_cast<int>(b.confnames.size()) - firstgroupconf;
  // Small logs start where the sample log does, with runs about 90 minutes
  // apart; long ones start in 1980 with shorter steps to stay before 2080.
  const std::int64_t runs = static_cast<std::int64_t>(logbytes / bytesperrun) + 1;
  const std::int64_t sampledays = daysfromcivil(1996, 3, 14);
  if (runs * widestep <= (centurydays - sampledays) * usableperday) {
    g.now = sampledays * minutesperday + 19 * 60 + 30;
  } else {
    g.now = 0;
    g.meanstep = centurydays * usableperday / runs;
    if (g.meanstep < 1) g.meanstep = 1;
  }
  outfile f;
  if (!outopen(f, path)) return false;
  g.out.reserve(flushat + 64 * 1024);
  while (f.written + g.out.size() < logbytes) {
    generaterun(g);
    advance(g);
    if (g.out.size() >= flushat) {
      if (!outwrite(f, g.out)) break;
      g.out.clear();
    }
  }
  outwrite(f, g.out);
  return outclose(f);
}

// --- Command line ------------------------------------------------------------------

void usage(std::FILE* to) {
  std::fputs(
      "usage: mkboard [--sample] DIR\n"
      "       mkboard [--conferences N] [--log-bytes B[K|M|G]] [--seed S]"
      " [--long-names]\n"
      "               [--naming words|sharedends|lastdigits] DIR\n"
      "Writes DIR/confdesc.dat, DIR/newsgrps.dat and DIR/WCUUCP.LOG.\n",
      to);
}

bool parseuint(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, value);
  return !text.empty() && res.ec == std::errc() && res.ptr == end;
}

bool parsebytes(std::string_view text, std::uint64_t& value) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k': unit = 1024; break;
      case 'M':
      case 'm': unit = 1024 * 1024; break;
      case 'G':
      case 'g': unit = 1024 * 1024 * 1024; break;
      default: break;
    }
  }
  if (unit != 1) text.remove_suffix(1);
  if (!parseuint(text, value) || value > std::numeric_limits<std::uint64_t>::max() / unit) return false;
  value *= unit;
  return true;
}

bool parsenaming(std::string_view text, naming& shape) {
  if (text == "words") {
    shape = naming::words;
  } else if (text == "sharedends") {
    shape = naming::sharedends;
  } else if (text == "lastdigits") {
    shape = naming::lastdigits;
  } else {
    return false;
  }
  return true;
}

int fail(const char* message, std::string_view what) {
  std::fprintf(stderr, "mkboard: %s%.*s\n", message, static_cast<int>(what.size()), what.data());
  usage(stderr);
  return 1;
}

int run(int argc, char** argv) {
  bool sample = false;
  bool sized = false;
  bool extras = false;
  bool longnames = false;
  long conferences = defaultconferences;
  std::uint64_t logbytes = defaultlogbytes;
  std::uint64_t seed = defaultseed;
  naming shape = naming::words;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    std::string_view value;
    bool hasvalue = false;
    if (arg.starts_with("--")) {
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasvalue = true;
      }
    }
    const bool wantsvalue = arg == "--conferences" || arg == "--log-bytes" || arg == "--seed" || arg == "--naming";
    if (wantsvalue && !hasvalue) {
      if (i + 1 >= argc) return fail("missing value for ", arg);
      value = argv[++i];
    } else if (!wantsvalue && hasvalue) {
      return fail("no value allowed for ", arg);
    }
    std::uint64_t number = 0;
    if (arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "--sample") {
      sample = true;
    } else if (arg == "--long-names") {
      longnames = true;
      extras = true;
    } else if (arg == "--conferences") {
      if (!parseuint(value, number) || number < 1 || number > static_cast<std::uint64_t>(maxgroups)) {
        return fail("--conferences wants 1 to 65537, not ", value);
      }
      conferences = static_cast<long>(number);
      sized = true;
    } else if (arg == "--log-bytes") {
      if (!parsebytes(value, logbytes)) {
        return fail("--log-bytes wants a byte count, not ", value);
      }
      sized = true;
    } else if (arg == "--seed") {
      if (!parseuint(value, seed)) {
        return fail("--seed wants an unsigned number, not ", value);
      }
      extras = true;
    } else if (arg == "--naming") {
      if (!parsenaming(value, shape)) {
        return fail("--naming wants words, sharedends or lastdigits, not ", value);
      }
      extras = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      return fail("unknown option ", arg);
    } else if (dir != nullptr) {
      return fail("more than one directory: ", arg);
    } else {
      dir = argv[i];
    }
  }
  if (dir == nullptr) return fail("no directory given", "");
  if (sample && sized) {
    return fail("--sample does not go with --conferences or --log-bytes", "");
  }
  if (!sized && extras) {
    return fail("--seed, --long-names and --naming need --conferences or --log-bytes", "");
  }

  const fs::path base(dir);
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec || !fs::is_directory(base, ec)) {
    std::fprintf(stderr, "mkboard: cannot create directory %s: %s\n", dir,
                 (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
    return 1;
  }

  const board b = sized ? generatedboard(conferences, seed, longnames, shape) : sampleboard();
  if (!writewhole(base / "confdesc.dat", makeconfdesc(b))) return 1;
  if (!writewhole(base / "newsgrps.dat", makenewsgrps(b))) return 1;
  const fs::path log = base / "WCUUCP.LOG";
  const bool ok = sized ? writegeneratedlog(log, b, logbytes, seed) : writesamplelog(log);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
