#include "report/ledger.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/codepage.h"

namespace {

constexpr const char* ledgername = "conftaly.csv";
constexpr std::string_view header = "from,to,number,conference,exported,imported\r\n";

// Enough of the end of the ledger to hold its last row whole.
constexpr std::size_t tailsize = 64 * 1024;

// A field as RFC 4180 wants it: quoted, its quotes doubled, when it holds a
// comma, a quote or a line end.
std::string csvfield(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A name of the table without the blanks that fill its field.
std::string_view trimmed(const char (&field)[namewidth + 1]) {
  std::string_view name(field, namewidth);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

template <class Number>
void appendnumber(std::string& out, Number value) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

// The `to` of the ledger's last row: the second field of its last line.
std::optional<eventtime> endof(std::string_view lastline) {
  const std::size_t first = lastline.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = lastline.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return isoevent(lastline.substr(first + 1, second - first - 1));
}

}  // namespace

std::optional<std::string> ledgerrows(const conftable& table, eventtime from, eventtime to) {
  const std::optional<std::string> fromtext = isotext(from);
  const std::optional<std::string> totext = isotext(to);
  if (!fromtext || !totext) return std::nullopt;
  std::string rows;
  for (const confrec& entry : table.entries()) {
    if (entry.exported == 0 && entry.imported == 0) continue;
    // The board's name of the conference, else the newsgroup's.
    std::string_view name = trimmed(entry.confname);
    if (name.empty()) name = trimmed(entry.newsgroup);
    rows.append(*fromtext).append(",").append(*totext).append(",");
    appendnumber(rows, entry.number);
    rows.append(",").append(csvfield(cp437toutf8(name))).append(",");
    appendnumber(rows, entry.exported);
    rows.append(",");
    appendnumber(rows, entry.imported);
    rows.append("\r\n");
  }
  return rows;
}

ledgerresult ledger::append(std::string_view rows, eventtime from) {
  ledgerresult result;
  const auto refuse = [&](std::optional<std::string> why) {
    result.outcome = ledgeroutcome::refused;
    if (why) result.notes.push_back(file_.path() + ": " + *why);
    result.cause = file_.failure();
    return result;
  };
  if (!file_.open(ledgername)) return refuse(std::nullopt);
  before_ = file_.size();
  std::string text;
  if (before_ == 0) {
    text = header;
  } else {
    std::array<char, header.size()> first{};
    const std::optional<std::size_t> got = file_.readat(0, first);
    if (!got) return refuse(std::nullopt);
    const std::string_view start(first.data(), *got);
    if (start != header && !(before_ < header.size() && header.starts_with(start))) {
      return refuse("not a ledger of this form: its first line is not its header");
    }
  }
  // The first append was torn in its header: the ledger starts anew.
  if (before_ > 0 && before_ < header.size()) {
    result.notes.push_back(file_.path() + ": its last line was cut short; the " + std::to_string(before_) +
                           " bytes of it are taken away");
    if (!file_.cut(0)) return refuse(std::nullopt);
    before_ = 0;
    text = header;
  }
  if (before_ > 0) {
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(before_, tailsize)), '\0');
    const std::uint64_t tailat = before_ - tail.size();
    const std::optional<std::size_t> read = file_.readat(tailat, tail);
    if (!read || *read != tail.size()) return refuse(std::nullopt);
    const std::size_t lineend = tail.rfind('\n');
    if (lineend == std::string::npos) return refuse("not a ledger of this form: its last line is too long");
    // A crash or a full disk in the middle of an append: the torn line goes.
    if (lineend + 1 < tail.size()) {
      const std::uint64_t whole = tailat + lineend + 1;
      result.notes.push_back(file_.path() + ": its last line was cut short; the " + std::to_string(before_ - whole) +
                             " bytes of it are taken away");
      if (!file_.cut(whole)) return refuse(std::nullopt);
      before_ = whole;
    }
    const std::string_view lines(tail.data(), lineend);
    const std::size_t linestart = lines.rfind('\n') == std::string_view::npos ? 0 : lines.rfind('\n') + 1;
    const std::string_view lastline = lines.substr(linestart);
    if (tailat + linestart >= header.size()) {
      const std::optional<eventtime> lastto = endof(lastline);
      if (!lastto) return refuse("not a ledger of this form: its last row has no time where it ends");
      // The history was set back (talydate): these runs may be in it already.
      if (from < *lastto) {
        result.outcome = ledgeroutcome::setback;
        result.notes.push_back(file_.path() + ": this report begins at " + isotext(from).value_or("?") +
                               ", before the ledger's last period ends at " + isotext(*lastto).value_or("?") +
                               "; its rows are not added (move the ledger away to start a new one)");
        return result;
      }
    }
  }
  text.append(rows);
  if (!file_.append(text)) {
    // Nothing of a failed append stays.
    result.outcome = ledgeroutcome::refused;
    result.cause = file_.failure();
    if (!file_.cut(before_)) result.notes.push_back(file_.path() + ": the part of the rows that was written stays");
    return result;
  }
  appended_ = true;
  return result;
}

std::optional<dos::fault> ledger::takeback() {
  if (!appended_) return std::nullopt;
  appended_ = false;
  if (!file_.cut(before_)) return file_.failure();
  return std::nullopt;
}
