#include "report/loadconf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/numtext.h"
#include "platform/textrules.h"

namespace {

constexpr const char* listname = "conftaly.cfg";
constexpr std::size_t grouprecsize = 258;
constexpr std::size_t groupnumberat = 256;  // the conference number's offset in a newsgroup record
constexpr std::size_t confrecsize = 600;
constexpr std::size_t countednamesize = 256;  // a length byte and up to 255 name bytes
constexpr std::size_t cacheblock = 64 * 1024;
constexpr std::size_t numberline = 9;  // the bound of a number line's read
constexpr std::int64_t maxentries = std::numeric_limits<std::int16_t>::max();

// A name as the list file can carry it: it ends at a zero byte, and a line
// end or Ctrl-Z inside it, which would break the line structure or end the
// text, is written as "?".
void listtext(std::span<const unsigned char> bytes, std::string& text) {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const void* zero = std::memchr(data, 0, bytes.size());
  text.assign(data, zero != nullptr ? static_cast<const char*>(zero) : data + bytes.size());
  std::replace(text.begin(), text.end(), '\n', '?');
  std::replace(text.begin(), text.end(), dos::ctrlz, '?');
}

// The length-prefixed name at the start of `record`; a record cut short
// gives the bytes that are there.
void countedname(std::span<const unsigned char> record, std::string& name) {
  name.clear();
  if (record.empty()) return;
  const std::size_t length = std::min<std::size_t>(record[0], record.size() - 1);
  listtext(record.subspan(1, length), name);
}

void writeentry(dos::textwriter& list, std::int64_t number, std::string_view newsgroup, std::string_view confname) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  list.write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  list.write("\n");
  list.write(newsgroup);
  list.write("\n");
  list.write(confname);
  list.write("\n");
}

// None when the list file was written whole, else why not.
std::optional<dos::fault> writelist(const dos::binaryfile& newsgrpsfile, const dos::binaryfile& confdescfile,
                                    std::int16_t emailconf) {
  dos::textwriter list;
  if (!list.create(listname)) return list.failure();
  recordcache newsgrps(newsgrpsfile);
  recordcache confdesc(confdescfile);
  const std::uint64_t groups = newsgrpsfile.length() / grouprecsize;
  list.write(std::to_string(groups + 1) + "\n");
  // A count beyond the table's limit fails the read-back at once: the
  // entries of a huge damaged file are not written out for nothing.
  if (groups + 1 > static_cast<std::uint64_t>(maxentries)) return list.finish() ? std::nullopt : list.failure();
  grouprec entry;
  for (std::uint64_t i = 0; i < groups; ++i) {
    readgroup(newsgrps, i, confdesc, entry);
    writeentry(list, entry.number, entry.newsgroup, entry.confname);
  }
  std::string emailname;
  readconfname(confdesc, emailconf, emailname);
  writeentry(list, emailconf, emailname, emailname);
  return list.finish() ? std::nullopt : list.failure();
}

std::optional<conftable> readlist(std::vector<msg>& messages, std::vector<dos::fault>& causes) {
  dos::textreader list;
  const auto unreadable = [&] {
    messages.push_back(msg::cfgread);
    causes.push_back(*list.failure());
    return std::nullopt;
  };
  if (!list.open(listname)) return unreadable();
  const std::int64_t count = texttoint(list.readpiece(numberline));
  if (list.failure()) return unreadable();
  if (count <= 0 || count > maxentries) {
    messages.push_back(msg::confcount);
    return std::nullopt;
  }
  std::vector<confrec> entries;
  try {
    entries.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    messages.push_back(msg::space);
    return std::nullopt;
  }
  for (confrec& entry : entries) {
    switch (getconf(list, entry, messages)) {
      case getconfresult::done: break;
      case getconfresult::rejected: messages.push_back(msg::getconf); return std::nullopt;
      case getconfresult::ended: messages.push_back(msg::cfgread); return std::nullopt;
      case getconfresult::unreadable: return unreadable();
    }
  }
  return conftable(std::move(entries));
}

}  // namespace

std::span<const unsigned char> recordcache::get(std::uint64_t offset, std::size_t size) {
  // After a failed read the load fails: nothing more is read.
  if (file_.failure()) return {};
  if (offset < start_ || offset + size > start_ + block_.size()) {
    block_.resize(std::max(cacheblock, size));
    block_.resize(file_.readat(offset, block_));
    start_ = offset;
  }
  const std::size_t from = static_cast<std::size_t>(offset - start_);
  if (from >= block_.size()) return {};
  return std::span<const unsigned char>(block_).subspan(from, std::min(size, block_.size() - from));
}

tableload loadconf(const dirpaths& paths, std::int16_t emailconf) {
  std::vector<dos::fault> causes;
  dos::binaryfile confdesc;
  dos::binaryfile newsgrps;
  // Either may be missing: no newsgroup records, or names left empty.  One
  // that is there and cannot be opened is taken the same way, and said.
  for (auto [file, path] : {std::pair{&confdesc, &paths.confdescpath}, std::pair{&newsgrps, &paths.newsgrpspath}}) {
    if (!file->open(*path) && !dos::absent(file->failure()->error)) causes.push_back(*file->failure());
  }
  const std::optional<dos::fault> listfailure = writelist(newsgrps, confdesc, emailconf);
  // A read that failed would leave the table with a part of the file.
  if (listfailure) causes.push_back(*listfailure);
  for (const dos::binaryfile* file : {&confdesc, &newsgrps}) {
    if (file->isopen() && file->failure()) {
      causes.push_back(*file->failure());
      return {std::nullopt, {}, std::move(causes)};
    }
  }
  if (listfailure) return {std::nullopt, {msg::cfgwrite}, std::move(causes)};
  std::vector<msg> messages;
  std::optional<conftable> table = readlist(messages, causes);
  return {std::move(table), std::move(messages), std::move(causes)};
}

void readgroup(recordcache& newsgrps, std::uint64_t index, recordcache& confdesc, grouprec& entry) {
  // A file that shrank while it is read gives zero bytes, never a short record.
  std::array<unsigned char, grouprecsize> record{};
  const auto bytes = newsgrps.get(index * grouprecsize, grouprecsize);
  std::copy(bytes.begin(), bytes.end(), record.begin());
  const std::span<const unsigned char> fields(record);
  entry.number = static_cast<std::int16_t>(dos::getle16(fields.subspan(groupnumberat, 2)));
  countedname(fields.first(countednamesize), entry.newsgroup);
  for (char& c : entry.newsgroup) {
    c = asciilower(c);
  }
  readconfname(confdesc, entry.number, entry.confname);
}

void readconfname(recordcache& confdesc, std::int64_t number, std::string& name) {
  // No record: a number below 0 or beyond the file (never a wrapped offset).
  if (number < 0 || static_cast<std::uint64_t>(number) > confdesc.length() / confrecsize) {
    name.clear();
    return;
  }
  countedname(confdesc.get(static_cast<std::uint64_t>(number) * confrecsize, countednamesize), name);
}

getconfresult getconf(dos::textreader& list, confrec& entry, std::vector<msg>& messages) {
  const std::string_view line = list.readpiece(numberline);
  if (list.failure()) return getconfresult::unreadable;
  if (line.empty()) return getconfresult::ended;
  const std::int64_t value = texttoint(line);
  if (value < 0 || value > maxentries) {
    messages.push_back(msg::confrange);
    return getconfresult::rejected;
  }
  for (auto* field : {&entry.newsgroup, &entry.confname}) {
    const bool read = readname(*field, list);
    if (list.failure()) return getconfresult::unreadable;
    if (!read) messages.push_back(msg::namemissing);
  }
  entry.number = static_cast<std::int32_t>(value);
  return getconfresult::done;
}

bool readname(char (&field)[namewidth + 1], dos::textreader& list) {
  const std::string_view piece = list.readpiece(namewidth);
  std::string_view text = piece.substr(0, piece.find('\0'));
  // The list file has ended: the entry still gets a visible name.
  if (piece.empty()) text = "????";
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::memset(field, ' ', namewidth);
  std::memcpy(field, text.data(), text.size());
  field[namewidth] = '\0';
  // Longer than the field: the rest of the line is dropped, however long.
  // (Only now: the next read may move the piece's bytes.)
  if (!piece.empty() && piece.back() != '\n') list.skipline();
  return !piece.empty();
}
