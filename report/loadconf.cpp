#include "report/loadconf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/dosfile.h"
#include "platform/numtext.h"
#include "platform/textrules.h"
#include "platform/textwriter.h"

namespace {

constexpr const char* list_name = "conftaly.cfg";
constexpr std::size_t group_rec_size = 258;
constexpr std::size_t group_number_at = 256;  // the conference number's offset in a newsgroup record
constexpr std::size_t conf_rec_size = 600;
constexpr std::size_t counted_name_size = 256;  // a length byte and up to 255 name bytes
constexpr std::size_t cache_block = 64 * 1024;
constexpr std::size_t number_line = 9;  // the bound of a number line's read
constexpr std::int64_t max_entries = std::numeric_limits<std::int16_t>::max();

// A name as the list file can carry it: it ends at a zero byte, and a line
// end or Ctrl-Z inside it, which would break the line structure or end the
// text, is written as "?".
void list_text(std::span<const unsigned char> bytes, std::string& text) {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const void* zero = std::memchr(data, 0, bytes.size());
  text.assign(data, zero != nullptr ? static_cast<const char*>(zero) : data + bytes.size());
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == dos::ctrlz; }, '?');
}

// The length-prefixed name at the start of `record`; a record cut short
// gives the bytes that are there.
void counted_name(std::span<const unsigned char> record, std::string& name) {
  name.clear();
  if (record.empty()) return;
  const std::size_t length = std::min<std::size_t>(record[0], record.size() - 1);
  list_text(record.subspan(1, length), name);
}

void write_entry(dos::text_writer& list, std::int64_t number, std::string_view newsgroup, std::string_view conf_name) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  list.write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  list.write("\n");
  list.write(newsgroup);
  list.write("\n");
  list.write(conf_name);
  list.write("\n");
}

// None when the list file was written whole, else why not.
std::optional<dos::fault> write_list(const dos::binary_file& newsgrps_file, const dos::binary_file& confdesc_file,
                                     std::int16_t email_conf) {
  dos::text_writer list;
  if (!list.create(list_name)) return list.failure();
  record_cache newsgrps(newsgrps_file);
  record_cache confdesc(confdesc_file);
  const std::uint64_t groups = newsgrps_file.length() / group_rec_size;
  list.write(std::to_string(groups + 1) + "\n");
  // A count beyond the table's limit fails the read-back at once: the
  // entries of a huge damaged file are not written out for nothing.
  if (groups + 1 > static_cast<std::uint64_t>(max_entries)) return list.finish() ? std::nullopt : list.failure();
  group_rec entry;
  for (std::uint64_t i = 0; i < groups; ++i) {
    read_group(newsgrps, i, confdesc, entry);
    write_entry(list, entry.number, entry.newsgroup, entry.conf_name);
  }
  std::string email_name;
  read_conf_name(confdesc, email_conf, email_name);
  write_entry(list, email_conf, email_name, email_name);
  return list.finish() ? std::nullopt : list.failure();
}

std::optional<conf_table> read_list(std::vector<msg>& messages, std::vector<dos::fault>& causes) {
  dos::text_reader list;
  const auto unreadable = [&] {
    messages.push_back(msg::cfg_read);
    causes.push_back(*list.failure());
    return std::nullopt;
  };
  if (!list.open(list_name)) return unreadable();
  const std::int64_t count = text_to_int(list.read_piece(number_line));
  if (list.failure()) return unreadable();
  if (count <= 0 || count > max_entries) {
    messages.push_back(msg::conf_count);
    return std::nullopt;
  }
  std::vector<conf_rec> entries;
  try {
    entries.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    messages.push_back(msg::space);
    return std::nullopt;
  }
  for (conf_rec& entry : entries) {
    switch (get_conf(list, entry, messages)) {
      case get_conf_result::done: break;
      case get_conf_result::rejected: messages.push_back(msg::get_conf); return std::nullopt;
      case get_conf_result::ended: messages.push_back(msg::cfg_read); return std::nullopt;
      case get_conf_result::unreadable: return unreadable();
    }
  }
  return conf_table(std::move(entries));
}

}  // namespace

std::span<const unsigned char> record_cache::get(std::uint64_t offset, std::size_t size) {
  // After a failed read the load fails: nothing more is read.
  if (file_.failure()) return {};
  if (offset < start_ || offset + size > start_ + block_.size()) {
    block_.resize(std::max(cache_block, size));
    block_.resize(file_.read_at(offset, block_));
    start_ = offset;
  }
  const std::size_t from = static_cast<std::size_t>(offset - start_);
  if (from >= block_.size()) return {};
  return std::span<const unsigned char>(block_).subspan(from, std::min(size, block_.size() - from));
}

table_load load_conf(const dir_paths& paths, std::int16_t email_conf) {
  std::vector<dos::fault> causes;
  dos::binary_file confdesc;
  dos::binary_file newsgrps;
  // Either may be missing: no newsgroup records, or names left empty.  One
  // that is there and cannot be opened would drop the counts of every
  // conference it holds: no table, as after a read that failed.
  for (auto [file, path] : {std::pair{&confdesc, &paths.confdesc_path}, std::pair{&newsgrps, &paths.newsgrps_path}}) {
    if (!file->open(*path) && !dos::absent(file->failure()->error)) {
      causes.push_back(*file->failure());
      return {std::nullopt, {}, std::move(causes)};
    }
  }
  const std::optional<dos::fault> list_failure = write_list(newsgrps, confdesc, email_conf);
  // A read that failed would leave the table with a part of the file.
  if (list_failure) causes.push_back(*list_failure);
  for (const dos::binary_file* file : {&confdesc, &newsgrps}) {
    if (file->is_open() && file->failure()) {
      causes.push_back(*file->failure());
      return {std::nullopt, {}, std::move(causes)};
    }
  }
  if (list_failure) return {std::nullopt, {msg::cfg_write}, std::move(causes)};
  std::vector<msg> messages;
  std::optional<conf_table> table = read_list(messages, causes);
  return {std::move(table), std::move(messages), std::move(causes)};
}

void read_group(record_cache& newsgrps, std::uint64_t index, record_cache& confdesc, group_rec& entry) {
  // A file that shrank while it is read gives zero bytes, never a short record.
  std::array<unsigned char, group_rec_size> record{};
  const auto bytes = newsgrps.get(index * group_rec_size, group_rec_size);
  std::copy(bytes.begin(), bytes.end(), record.begin());
  const std::span<const unsigned char> fields(record);
  entry.number = static_cast<std::int16_t>(dos::get_le16(fields.subspan(group_number_at, 2)));
  counted_name(fields.first(counted_name_size), entry.newsgroup);
  for (char& c : entry.newsgroup) {
    c = ascii_lower(c);
  }
  read_conf_name(confdesc, entry.number, entry.conf_name);
}

void read_conf_name(record_cache& confdesc, std::int64_t number, std::string& name) {
  // No record: a number below 0 or beyond the file (never a wrapped offset).
  if (number < 0 || static_cast<std::uint64_t>(number) > confdesc.length() / conf_rec_size) {
    name.clear();
    return;
  }
  counted_name(confdesc.get(static_cast<std::uint64_t>(number) * conf_rec_size, counted_name_size), name);
}

get_conf_result get_conf(dos::text_reader& list, conf_rec& entry, std::vector<msg>& messages) {
  const std::string_view line = list.read_piece(number_line);
  if (list.failure()) return get_conf_result::unreadable;
  if (line.empty()) return get_conf_result::ended;
  const std::int64_t value = text_to_int(line);
  if (value < 0 || value > max_entries) {
    messages.push_back(msg::conf_range);
    return get_conf_result::rejected;
  }
  for (auto* field : {&entry.newsgroup, &entry.conf_name}) {
    const bool read = read_name(*field, list);
    if (list.failure()) return get_conf_result::unreadable;
    if (!read) messages.push_back(msg::name_missing);
  }
  entry.number = static_cast<std::int32_t>(value);
  return get_conf_result::done;
}

bool read_name(char (&field)[name_width + 1], dos::text_reader& list) {
  const std::string_view piece = list.read_piece(name_width);
  std::string_view text = piece.substr(0, piece.find('\0'));
  // The list file has ended: the entry still gets a visible name.
  if (piece.empty()) text = "????";
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::memset(field, ' ', name_width);
  std::memcpy(field, text.data(), text.size());
  field[name_width] = '\0';
  // Longer than the field: the rest of the line is dropped, however long.
  // (Only now: the next read may move the piece's bytes.)
  if (!piece.empty() && piece.back() != '\n') list.skip_line();
  return !piece.empty();
}
