#include "report/conftable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "platform/numtext.h"
#include "report/errmsg.h"
#include "report/finders.h"
#include "report/setup.h"

namespace {

constexpr const char* listname = "conftaly.cfg";
constexpr std::size_t grouprecsize = 258;
constexpr std::size_t confrecsize = 600;
constexpr std::size_t cacheblock = 64 * 1024;
constexpr std::int64_t maxentries = std::numeric_limits<std::int16_t>::max();

// A name as the list file can carry it: it ends at a zero byte, and a line
// end or Ctrl-Z inside it, which would break the line structure or end the
// text, is written as "?".
std::string listtext(std::span<const unsigned char> bytes) {
  std::string text;
  for (unsigned char b : bytes) {
    if (b == 0) break;
    text.push_back(b == '\n' || b == 0x1A ? '?' : static_cast<char>(b));
  }
  return text;
}

// The length-prefixed name at the start of `record`; a record cut short
// gives the bytes that are there.
std::string countedname(std::span<const unsigned char> record) {
  if (record.empty()) return {};
  const std::size_t length = std::min<std::size_t>(record[0], record.size() - 1);
  return listtext(record.subspan(1, length));
}

bool writelist(const dos::binaryfile& newsgrpsfile, const dos::binaryfile& confdescfile, std::int16_t emailconf) {
  dos::textwriter list;
  if (!list.create(listname)) return false;
  recordcache newsgrps(newsgrpsfile);
  recordcache confdesc(confdescfile);
  const std::uint64_t groups = newsgrpsfile.length() / grouprecsize;
  list.write(std::to_string(groups + 1) + "\n");
  grouprec entry;
  for (std::uint64_t i = 0; i < groups; ++i) {
    readgroup(newsgrps, i, confdesc, entry);
    list.write(std::to_string(entry.number) + "\n" + entry.newsgroup + "\n" + entry.confname + "\n");
  }
  const std::string emailname = conferencename(confdesc, emailconf);
  list.write(std::to_string(emailconf) + "\n" + emailname + "\n" + emailname + "\n");
  return list.finish();
}

bool readlist() {
  dos::textreader list;
  if (!list.open(listname)) {
    errmsg(err::cfgread, false);
    return false;
  }
  const std::int64_t count = texttoint(list.readpiece(9));
  if (count <= 0 || count > maxentries) {
    errmsg(err::confcount, false);
    return false;
  }
  conftable table;
  table.entries.reset(new (std::nothrow) confrec[static_cast<std::size_t>(count)]());
  if (!table.entries) {
    errmsg(err::space, false);
    return false;
  }
  table.count = static_cast<std::int16_t>(count);
  for (confrec& entry : table.all()) {
    const int result = getconf(list, entry);
    if (result != 0) {
      errmsg(result == 1 ? err::getconf : err::cfgread, false);
      return false;
    }
  }
  run.table = std::move(table);
  indextable();
  return true;
}

}  // namespace

std::span<const unsigned char> recordcache::get(std::uint64_t offset, std::size_t size) {
  if (offset < start_ || offset + size > start_ + block_.size()) {
    block_.resize(std::max(cacheblock, size));
    block_.resize(file_.readat(offset, block_));
    start_ = offset;
  }
  const std::size_t from = static_cast<std::size_t>(offset - start_);
  if (from >= block_.size()) return {};
  return std::span<const unsigned char>(block_).subspan(from, std::min(size, block_.size() - from));
}

bool loadconf(std::int16_t emailconf) {
  loaddirs();
  dos::binaryfile confdesc;
  dos::binaryfile newsgrps;
  // Either may be missing: no newsgroup records, or names left empty.
  confdesc.open(run.confdescpath);
  newsgrps.open(run.newsgrpspath);
  if (!writelist(newsgrps, confdesc, emailconf)) {
    errmsg(err::cfgwrite, false);
    return false;
  }
  return readlist();
}

void readgroup(recordcache& newsgrps, std::uint64_t index, recordcache& confdesc, grouprec& entry) {
  // A file that shrank while it is read gives zero bytes, never a short record.
  std::array<unsigned char, grouprecsize> record{};
  const auto bytes = newsgrps.get(index * grouprecsize, grouprecsize);
  std::copy(bytes.begin(), bytes.end(), record.begin());
  const std::span<const unsigned char> fields(record);
  entry.number = static_cast<std::int16_t>(dos::getle16(fields.subspan(256, 2)));
  entry.newsgroup = countedname(fields.first(256));
  for (char& c : entry.newsgroup) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  entry.confname = conferencename(confdesc, entry.number);
}

std::string conferencename(recordcache& confdesc, std::int64_t number) {
  // No record: a number below 0 or beyond the file (never a wrapped offset).
  if (number < 0 || static_cast<std::uint64_t>(number) > confdesc.length() / confrecsize) return {};
  return countedname(confdesc.get(static_cast<std::uint64_t>(number) * confrecsize, 256));
}

int getconf(dos::textreader& list, confrec& entry) {
  const std::string_view line = list.readpiece(9);
  if (line.empty()) return 2;
  const std::int64_t value = texttoint(line);
  if (value < 0 || value > maxentries) {
    errmsg(err::confrange, false);
    return 1;
  }
  readname(entry.newsgroup, list);
  readname(entry.confname, list);
  entry.number = static_cast<std::int32_t>(value);
  return 0;
}

void readname(char (&field)[namewidth + 1], dos::textreader& list) {
  const std::string_view piece = list.readpiece(namewidth);
  std::string_view text = piece.substr(0, piece.find('\0'));
  if (piece.empty()) {
    // The list file has ended: the entry still gets a visible name.
    errmsg(err::namemissing, false);
    text = "????";
  }
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::memset(field, ' ', namewidth);
  std::memcpy(field, text.data(), text.size());
  field[namewidth] = '\0';
  // Longer than the field: the rest of the line is dropped, however long.
  // (Only now: the next read may move the piece's bytes.)
  if (!piece.empty() && piece.back() != '\n') list.skipline();
}
