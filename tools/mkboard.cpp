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

constexpr std::size_t conf_rec_size = 600;   // confdesc.dat record
constexpr std::size_t group_rec_size = 258;  // newsgrps.dat record
constexpr std::size_t group_number_at = 256;
constexpr std::size_t max_name_len = 255;   // what the length byte can say
constexpr std::size_t table_name_len = 39;  // what CONFTALY keeps of a name
constexpr int email_conf = 1;
constexpr int max_conf_number = 32767;
// Conference numbers handed to newsgroups: 2..32767, so the first 32,766
// newsgroups (the most the conference list can hold) get distinct ones.
constexpr int first_group_conf = 2;
constexpr int distinct_group_confs = max_conf_number - first_group_conf + 1;
constexpr long max_groups = 65537;

constexpr std::uint64_t default_seed = 19960314;
constexpr std::uint64_t default_log_bytes = 64 * 1024;
constexpr long default_conferences = 40;
constexpr std::size_t flush_at = 8 * 1024 * 1024;

// --- Deterministic random numbers -------------------------------------------

struct prng {
  std::uint64_t state;
};

std::uint64_t rng_next(prng& r) {
  r.state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = r.state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// 0..n-1 for n > 0.  The modulo bias is far below anything that matters here.
std::uint32_t rng_below(prng& r, std::uint32_t n) { return static_cast<std::uint32_t>(rng_next(r) % n); }

// True in `per` cases out of `of`.
bool rng_chance(prng& r, std::uint32_t per, std::uint32_t of) { return rng_below(r, of) < per; }

// --- Text helpers ------------------------------------------------------------

void append_int(std::string& out, std::int64_t value) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, res.ptr);
}

// Zero-padded to `width` digits, for values that fit.
void append_padded(std::string& out, std::int64_t value, int width) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  for (auto n = res.ptr - digits; n < width; ++n) out.push_back('0');
  out.append(digits, res.ptr);
}

void end_line(std::string& out) { out.append("\r\n"); }

// Lower-case filler words: they can never form one of the log's keywords,
// which all hold capitals.
constexpr std::string_view filler_words[] = {"batch", "article", "spool", "header",  "path",  "queue",
                                             "retry", "bytes",   "host",  "link",    "ok",    "done",
                                             "news",  "mail",    "sent",  "waiting", "files", "compressed"};

void append_filler(prng& r, std::string& out, std::size_t length) {
  while (out.size() < length) {
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
    out.append(filler_words[rng_below(r, std::size(filler_words))]);
  }
  out.resize(length);
}

// --- The board's files ---------------------------------------------------------

struct newsgroup {
  std::string name;
  int number;
};

struct board {
  std::vector<std::string> conf_names;  // by conference number; "" = no name
  std::vector<newsgroup> groups;        // in file order
};

// Record k is conference k: the length byte, the name, zeros after it.
std::string make_confdesc(const board& b) {
  std::string data(b.conf_names.size() * conf_rec_size, '\0');
  for (std::size_t k = 0; k < b.conf_names.size(); ++k) {
    const std::string& name = b.conf_names[k];
    data[k * conf_rec_size] = static_cast<char>(name.size());
    name.copy(&data[k * conf_rec_size + 1], name.size());
  }
  return data;
}

// Length byte, 255 name bytes, signed 16-bit little-endian number at 256.
std::string make_newsgrps(const board& b) {
  std::string data(b.groups.size() * group_rec_size, '\0');
  for (std::size_t i = 0; i < b.groups.size(); ++i) {
    const newsgroup& g = b.groups[i];
    const std::size_t at = i * group_rec_size;
    data[at] = static_cast<char>(g.name.size());
    g.name.copy(&data[at + 1], g.name.size());
    const auto number = static_cast<std::uint16_t>(g.number);
    data[at + group_number_at] = static_cast<char>(number & 0xff);
    data[at + group_number_at + 1] = static_cast<char>(number >> 8);
  }
  return data;
}

board sample_board() {
  board b;
  b.conf_names.resize(22);
  b.conf_names[0] = "Main Board";
  b.conf_names[email_conf] = "E-Mail";
  b.conf_names[3] = "Ham Radio";
  b.conf_names[12] = "Book Talk";
  b.conf_names[15] = "Testing";
  b.conf_names[21] = "Forth Programming";
  // Two newsgroups feed Ham Radio, as on most boards; the capitals of
  // Rec.Arts.Books are lowered when CONFTALY loads the table.
  b.groups = {{"rec.radio.amateur.misc", 3},
              {"rec.radio.amateur.antenna", 3},
              {"Rec.Arts.Books", 12},
              {"alt.test", 15},
              {"comp.lang.forth", 21}};
  return b;
}

constexpr std::string_view topic_words[] = {
    "Amateur",   "Antiques", "Astronomy", "Aviation",  "Books",    "Boating",  "Chess",       "Cooking",
    "Computing", "Cycling",  "Drama",     "Fantasy",   "Film",     "Forth",    "Gardening",   "History",
    "Humour",    "Jazz",     "Modems",    "Music",     "Painting", "Pascal",   "Poetry",      "Radio",
    "Railways",  "Recipes",  "Sailing",   "Science",   "Software", "Space",    "Sports",      "Theatre",
    "Travel",    "Weather",  "Writing",   "Genealogy", "Networks", "Graphics", "Electronics", "Unix"};

constexpr std::string_view hierarchies[] = {"comp", "rec", "sci", "alt", "misc", "news", "soc", "talk"};

// A name grown with filler to a length of 40..255.
void make_long(prng& r, std::string& name, char separator) {
  const std::size_t length = 40 + rng_below(r, max_name_len - 40 + 1);
  std::string tail;
  append_filler(r, tail, length - name.size() - 1);
  for (char& c : tail) {
    if (c == ' ') c = separator;
  }
  name.push_back(separator);
  name.append(tail);
}

enum class naming { words, shared_ends, last_digits };

// Every conference number 2..32767 in five digits: the patterned names are
// then all of one length, and none can be the beginning of another.
constexpr int conf_number_digits = 5;

// The fixed parts of the patterned names.  Under sharedends the parts on
// either side of the number are eight bytes or more, so that all the names
// agree in their first and last eight bytes.
constexpr std::string_view shared_head = "Regional ";
constexpr std::string_view shared_tail = " Echo Mail Area";
constexpr std::string_view last_digits_head = "Regional Echo Mail Area ";
constexpr std::size_t shared_bytes = 8;
static_assert(shared_head.size() >= shared_bytes && shared_tail.size() >= shared_bytes);
static_assert(shared_head.size() + conf_number_digits + shared_tail.size() <= table_name_len);
static_assert(last_digits_head.size() + conf_number_digits <= table_name_len);

// Conference names hold the zero-padded conference number, so that no name
// is the beginning of another (CONFTALY matches import names as prefixes),
// within the 39 characters the table keeps.  The words are drawn under
// every naming, so that the newsgroups and the log's runs come out alike.
std::string make_conf_name(prng& r, int number, bool long_names, naming shape) {
  std::string name(topic_words[rng_below(r, std::size(topic_words))]);
  name.push_back(' ');
  name.append(topic_words[rng_below(r, std::size(topic_words))]);
  name.push_back(' ');
  append_padded(name, number, conf_number_digits);
  if (long_names && rng_chance(r, 1, 8)) make_long(r, name, ' ');
  if (shape == naming::shared_ends) {
    name = shared_head;
    append_padded(name, number, conf_number_digits);
    name.append(shared_tail);
  } else if (shape == naming::last_digits) {
    name = last_digits_head;
    append_padded(name, number, conf_number_digits);
  }
  return name;
}

std::string make_group_name(prng& r, long index, bool long_names) {
  std::string name(hierarchies[rng_below(r, std::size(hierarchies))]);
  for (int part = 0; part < 2; ++part) {
    name.push_back('.');
    std::string_view word = topic_words[rng_below(r, std::size(topic_words))];
    for (char c : word) {
      name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  name.push_back('.');
  append_int(name, index);
  // Some gateways keep the capitals a sysop typed in.
  if (rng_chance(r, 1, 8)) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      if ((i == 0 || name[i - 1] == '.') && name[i] >= 'a' && name[i] <= 'z') {
        name[i] = static_cast<char>(name[i] - 'a' + 'A');
      }
    }
  }
  if (long_names && rng_chance(r, 1, 8)) make_long(r, name, '.');
  return name;
}

board generated_board(long conferences, std::uint64_t seed, bool long_names, naming shape) {
  prng r{seed};
  board b;
  const long distinct = conferences < distinct_group_confs ? conferences : distinct_group_confs;
  b.conf_names.resize(static_cast<std::size_t>(first_group_conf + distinct));
  b.conf_names[0] = "Main Board";
  b.conf_names[email_conf] = "E-Mail";
  for (long k = 0; k < distinct; ++k) {
    const int number = first_group_conf + static_cast<int>(k);
    b.conf_names[static_cast<std::size_t>(number)] = make_conf_name(r, number, long_names, shape);
  }
  // Beyond 32,766 newsgroups the numbers come round again: several
  // newsgroups then feed one conference.
  b.groups.reserve(static_cast<std::size_t>(conferences));
  for (long i = 0; i < conferences; ++i) {
    const int number = first_group_conf + static_cast<int>(i % distinct_group_confs);
    b.groups.push_back({make_group_name(r, i, long_names), number});
  }
  return b;
}

// --- Writing files ---------------------------------------------------------------

void failed(const fs::path& path, int err) {
  std::fprintf(stderr, "mkboard: cannot write %s: %s\n", path.string().c_str(), std::strerror(err));
}

// Streams one file out in big blocks; the first failure is kept.
struct out_file {
  fs::path path;
  std::FILE* file = nullptr;
  int err = 0;
  std::uint64_t written = 0;
};

bool out_open(out_file& f, const fs::path& path) {
  f.path = path;
  errno = 0;
  f.file = std::fopen(path.string().c_str(), "wb");
  if (f.file == nullptr) {
    failed(path, errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

bool out_write(out_file& f, std::string_view data) {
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
bool out_close(out_file& f) {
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

bool write_whole(const fs::path& path, std::string_view data) {
  out_file f;
  if (!out_open(f, path)) return false;
  out_write(f, data);
  return out_close(f);
}

// --- The sample log ----------------------------------------------------------------

// Four days of runs on the sample board.  With -e1 every count is credited
// except conference 99 (exports) and Science Fiction (imports), which the
// board does not have.  One chatter line is longer than 95 characters.
constexpr std::string_view sample_log[] = {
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

bool write_sample_log(const fs::path& path) {
  std::string text;
  for (std::string_view line : sample_log) {
    text.append(line);
    end_line(text);
  }
  return write_whole(path, text);
}

// --- The generated log ---------------------------------------------------------------

// Time stamps are minutes since 1980-01-01 00:00 local time.  The two-digit
// years of the log reach from 1980 to 2079.
constexpr std::int64_t minutes_per_day = 24 * 60;
constexpr std::int64_t century_days = 36525;  // 1980-01-01 to 2080-01-01
// No run starts between 01:00 and 03:59, the hours in which daylight saving
// begins and ends, so every later stamp is also a later time.
constexpr int quiet_from = 1;
constexpr int quiet_to = 4;
constexpr std::int64_t usable_per_day = (24 - (quiet_to - quiet_from)) * 60;
// Measured average length of a generated run, a little low on purpose so
// that the time stamps rather reach too short than past 2079.
constexpr std::uint64_t bytes_per_run = 330;
constexpr std::int64_t wide_step = 90;  // mean minutes between runs

// Days since 1980-01-01 of a date of the Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 - 3652;
}

void civil_from_days(std::int64_t days, int& y, unsigned& m, unsigned& d) {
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
void append_stamp(std::string& out, std::int64_t minutes, bool blank_hour) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civil_from_days(minutes / minutes_per_day, y, m, d);
  const auto of_day = static_cast<int>(minutes % minutes_per_day);
  const int hour = of_day / 60;
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  if (hour12 < 10) out.push_back(blank_hour ? ' ' : '0');
  append_int(out, hour12);
  out.push_back(':');
  append_padded(out, of_day % 60, 2);
  out.append(hour < 12 ? " am " : " pm ");
  append_padded(out, m, 2);
  out.push_back('/');
  append_padded(out, d, 2);
  out.push_back('/');
  append_padded(out, y % 100, 2);
}

constexpr std::string_view hosts[] = {"uunet.example.com", "news.example.net", "mail.example.org", "relay.example.edu"};

std::string_view pick_host(prng& r) { return hosts[rng_below(r, std::size(hosts))]; }

struct log_gen {
  prng r;
  const board* b;
  std::string out;
  int known_count;  // conferences 2 .. 1 + known_count are fed by newsgroups
  std::int64_t now;
  std::int64_t mean_step;
};

// One line of gateway chatter, free of every text the scanner looks for.
void append_chatter(log_gen& g) {
  prng& r = g.r;
  std::string& out = g.out;
  switch (rng_below(r, 14)) {
    case 0:
      out.append("Scanning conference ");
      append_int(out, first_group_conf + rng_below(r, static_cast<std::uint32_t>(g.known_count)));
      out.append(" for new messages");
      break;
    case 1:
      out.append("Packing outbound batch D.uunetN");
      append_padded(out, rng_below(r, 10000), 4);
      break;
    case 2:
      out.append("Calling ");
      out.append(pick_host(r));
      out.append(" on COM");
      append_int(out, 1 + rng_below(r, 4));
      out.append(rng_chance(r, 1, 2) ? " at 14400 baud" : " at 2400 baud");
      break;
    case 3:
      out.append("Connected to ");
      out.append(pick_host(r));
      out.append(", login ok");
      break;
    case 4:
      out.append("Sent ");
      append_int(out, rng_below(r, 500000));
      out.append(" bytes to ");
      out.append(pick_host(r));
      break;
    case 5:
      out.append("Received ");
      append_int(out, rng_below(r, 500000));
      out.append(" bytes from ");
      out.append(pick_host(r));
      break;
    case 6:
      out.append("Unbatching D.uunetX");
      append_padded(out, rng_below(r, 10000), 4);
      out.append(", ");
      append_int(out, 1 + rng_below(r, 200));
      out.append(" articles");
      break;
    case 7:
      out.append("Article ");
      append_int(out, rng_below(r, 100000));
      out.append(" tossed to conference ");
      append_int(out, first_group_conf + rng_below(r, static_cast<std::uint32_t>(g.known_count)));
      break;
    case 8:
      out.append("Duplicate article <");
      append_int(out, rng_below(r, 1000000));
      out.push_back('@');
      out.append(pick_host(r));
      out.append("> dropped");
      break;
    case 9:
      out.append("Spool directory C:\\UUCP\\SPOOL holds ");
      append_int(out, rng_below(r, 300));
      out.append(" files");
      break;
    case 10:
      out.append("Call complete, ");
      append_int(out, rng_below(r, 500000));
      out.append(" bytes sent, ");
      append_int(out, rng_below(r, 500000));
      out.append(" received");
      break;
    case 11: out.append("Compressing batch with 16-bit compress"); break;
    case 12:
      out.append("Mail for ");
      out.append(pick_host(r));
      out.append(" queued, ");
      append_int(out, rng_below(r, 50000));
      out.append(" bytes");
      break;
    default:
      out.append("Disk space free: ");
      append_int(out, rng_below(r, 400000));
      out.append(" KB");
      break;
  }
}

// A line is made long (over 95 characters) about once in a hundred.
bool make_it_long(log_gen& g) { return rng_chance(g.r, 10, 800); }

void chatter_line(log_gen& g) {
  const std::size_t start = g.out.size();
  append_chatter(g);
  if (make_it_long(g)) {
    std::string tail(", ");
    append_filler(g.r, tail, 96 + rng_below(g.r, 100) - (g.out.size() - start));
    g.out.append(tail);
  }
  end_line(g.out);
}

// Starts a count line that is to be long.  Either the count line gets
// trailing text (kept clear of the scanner's texts) or the line begins with
// exactly 95 characters of other text, so that the count line stands whole
// in the second piece that CONFTALY reads.  Gives true for trailing text.
bool long_count_start(log_gen& g, bool export_line) {
  if (export_line && rng_chance(g.r, 1, 2)) return true;
  std::string lead;
  append_filler(g.r, lead, 94);
  lead.push_back(' ');
  g.out.append(lead);
  return false;
}

std::string_view count_word(std::int64_t count) { return count == 1 ? " message" : " messages"; }

std::int64_t pick_count(prng& r) { return rng_chance(r, 1, 20) ? rng_below(r, 1000) : rng_below(r, 40); }

// A number the table does not hold: conference 0 (the main board, fed by no
// newsgroup), a free number up to 32767, or one beyond the 16-bit range.
std::int64_t unknown_number(log_gen& g) {
  const std::int64_t highest = first_group_conf + g.known_count - 1;
  const std::uint32_t pick = rng_below(g.r, 10);
  if (pick < 3) return 0;
  if (pick < 7 && highest < max_conf_number) {
    return highest + 1 + rng_below(g.r, static_cast<std::uint32_t>(max_conf_number - highest));
  }
  return 32768 + rng_below(g.r, 100000 - 32768);
}

std::int64_t known_number(log_gen& g) {
  if (rng_chance(g.r, 1, 20)) return email_conf;
  return first_group_conf + rng_below(g.r, static_cast<std::uint32_t>(g.known_count));
}

void export_line(log_gen& g) {
  const bool known = !rng_chance(g.r, 3, 100);
  const std::int64_t number = known ? known_number(g) : unknown_number(g);
  const std::int64_t count = pick_count(g.r);
  const bool long_line = make_it_long(g);
  const bool trailing = long_line && long_count_start(g, true);
  const std::size_t start = g.out.size();
  g.out.append("Exported: ");
  append_int(g.out, count);
  g.out.append(count_word(count));
  g.out.append(" for conference (");
  append_int(g.out, number);
  g.out.push_back(')');
  if (trailing) {
    std::string tail(" - ");
    append_filler(g.r, tail, 96 + rng_below(g.r, 60) - (g.out.size() - start));
    g.out.append(tail);
  }
  end_line(g.out);
}

// The conference name as the gateway writes it: the 39 characters the table
// keeps of it, trailing blanks dropped.
std::string_view log_name_of(const std::string& conf_name) {
  std::string_view name(conf_name);
  if (name.size() > table_name_len) name = name.substr(0, table_name_len);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

void import_line(log_gen& g) {
  std::string name;
  if (!rng_chance(g.r, 3, 100)) {
    name = log_name_of(g.b->conf_names[static_cast<std::size_t>(known_number(g))]);
  } else {
    // Not in the table: a board conference fed by no newsgroup, a name that
    // differs only in case, or one the board never had.
    const std::uint32_t pick = rng_below(g.r, 4);
    if (pick == 0) {
      name = "Main Board";
    } else if (pick == 1) {
      name = log_name_of(g.b->conf_names[static_cast<std::size_t>(known_number(g))]);
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    } else {
      name = "Lost Conference ";
      append_padded(name, rng_below(g.r, 100000), 5);
    }
  }
  const std::int64_t count = pick_count(g.r);
  if (make_it_long(g)) long_count_start(g, false);
  g.out.append("*** Imported ");
  append_int(g.out, count);
  g.out.append(count_word(count));
  g.out.append(" into conference: ");
  if (rng_chance(g.r, 1, 5)) g.out.append("I-");
  g.out.append(name);
  end_line(g.out);
}

void start_line(log_gen& g, bool export_run) {
  if (rng_chance(g.r, 1, 10)) g.out.append(">> ");
  g.out.append(export_run ? "wcUUCP Starting Export " : "wcUUCP Starting Import ");
  append_stamp(g.out, g.now, rng_chance(g.r, 1, 2));
  end_line(g.out);
}

// Moves to the next run's start, later by at least a minute.
void advance(log_gen& g) {
  g.now += 1 + rng_below(g.r, static_cast<std::uint32_t>(2 * g.mean_step - 1));
  const auto hour = static_cast<int>(g.now % minutes_per_day / 60);
  if (hour >= quiet_from && hour < quiet_to) g.now += (quiet_to - hour) * 60;
  // Past 2079 the two-digit years would read as 1980 again; start over there
  // openly.  Only logs of many gigabytes get that far.
  if (g.now >= century_days * minutes_per_day) g.now -= century_days * minutes_per_day;
}

void generate_run(log_gen& g) {
  const bool export_run = rng_chance(g.r, 1, 2);
  start_line(g, export_run);
  const std::uint32_t before = 1 + rng_below(g.r, 3);
  for (std::uint32_t i = 0; i < before; ++i) chatter_line(g);
  const std::uint32_t counts = rng_below(g.r, 7);
  for (std::uint32_t i = 0; i < counts; ++i) {
    if (rng_chance(g.r, 3, 10)) chatter_line(g);
    if (export_run) {
      export_line(g);
    } else {
      import_line(g);
    }
  }
  const std::uint32_t after = rng_below(g.r, 3);
  for (std::uint32_t i = 0; i < after; ++i) chatter_line(g);
  if (export_run) {
    g.out.append("!!! End Of File\r\n");
  } else {
    g.out.append("Import Rate: ");
    append_int(g.out, 1 + rng_below(g.r, 30));
    g.out.append(" per minute\r\n");
  }
  if (rng_chance(g.r, 1, 4)) chatter_line(g);
}

bool write_generated_log(const fs::path& path, const board& b, std::uint64_t log_bytes, std::uint64_t seed) {
  log_gen g{prng{seed ^ 0x6c6f6766696c65ULL}, &b, {}, 0, 0, wide_step};
  g.known_count = static_cast<int>(b.conf_names.size()) - first_group_conf;
  // Small logs start where the sample log does, with runs about 90 minutes
  // apart; long ones start in 1980 with shorter steps to stay before 2080.
  const std::int64_t runs = static_cast<std::int64_t>(log_bytes / bytes_per_run) + 1;
  const std::int64_t sample_days = days_from_civil(1996, 3, 14);
  if (runs * wide_step <= (century_days - sample_days) * usable_per_day) {
    g.now = sample_days * minutes_per_day + 19 * 60 + 30;
  } else {
    g.now = 0;
    g.mean_step = century_days * usable_per_day / runs;
    if (g.mean_step < 1) g.mean_step = 1;
  }
  out_file f;
  if (!out_open(f, path)) return false;
  g.out.reserve(flush_at + 64 * 1024);
  while (f.written + g.out.size() < log_bytes) {
    generate_run(g);
    advance(g);
    if (g.out.size() >= flush_at) {
      if (!out_write(f, g.out)) break;
      g.out.clear();
    }
  }
  out_write(f, g.out);
  return out_close(f);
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

bool parse_uint(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, value);
  return !text.empty() && res.ec == std::errc() && res.ptr == end;
}

bool parse_bytes(std::string_view text, std::uint64_t& value) {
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
  if (!parse_uint(text, value) || value > std::numeric_limits<std::uint64_t>::max() / unit) return false;
  value *= unit;
  return true;
}

bool parse_naming(std::string_view text, naming& shape) {
  if (text == "words") {
    shape = naming::words;
  } else if (text == "sharedends") {
    shape = naming::shared_ends;
  } else if (text == "lastdigits") {
    shape = naming::last_digits;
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
  bool long_names = false;
  long conferences = default_conferences;
  std::uint64_t log_bytes = default_log_bytes;
  std::uint64_t seed = default_seed;
  naming shape = naming::words;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    std::string_view value;
    bool has_value = false;
    if (arg.starts_with("--")) {
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        has_value = true;
      }
    }
    const bool wants_value = arg == "--conferences" || arg == "--log-bytes" || arg == "--seed" || arg == "--naming";
    if (wants_value && !has_value) {
      if (i + 1 >= argc) return fail("missing value for ", arg);
      value = argv[++i];
    } else if (!wants_value && has_value) {
      return fail("no value allowed for ", arg);
    }
    std::uint64_t number = 0;
    if (arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "--sample") {
      sample = true;
    } else if (arg == "--long-names") {
      long_names = true;
      extras = true;
    } else if (arg == "--conferences") {
      if (!parse_uint(value, number) || number < 1 || number > static_cast<std::uint64_t>(max_groups)) {
        return fail("--conferences wants 1 to 65537, not ", value);
      }
      conferences = static_cast<long>(number);
      sized = true;
    } else if (arg == "--log-bytes") {
      if (!parse_bytes(value, log_bytes)) {
        return fail("--log-bytes wants a byte count, not ", value);
      }
      sized = true;
    } else if (arg == "--seed") {
      if (!parse_uint(value, seed)) {
        return fail("--seed wants an unsigned number, not ", value);
      }
      extras = true;
    } else if (arg == "--naming") {
      if (!parse_naming(value, shape)) {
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

  const board b = sized ? generated_board(conferences, seed, long_names, shape) : sample_board();
  if (!write_whole(base / "confdesc.dat", make_confdesc(b))) return 1;
  if (!write_whole(base / "newsgrps.dat", make_newsgrps(b))) return 1;
  const fs::path log = base / "WCUUCP.LOG";
  const bool ok = sized ? write_generated_log(log, b, log_bytes, seed) : write_sample_log(log);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
