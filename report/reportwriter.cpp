#include "report/reportwriter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "history/localclock.h"
#include "platform/console.h"
#include "platform/textrules.h"
#include "report/entryorder.h"
#include "report/errmsg.h"

namespace {

constexpr std::size_t numberwidth = 5;
constexpr std::size_t countwidth = 6;

std::int64_t activity(const confrec& entry) { return saturatedsum(entry.exported, entry.imported); }

// `value` right-aligned in `width` columns, wider when it needs more.
void appendnumber(std::string& row, std::int64_t value, std::size_t width) {
  char digits[24];
  const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  if (length < width) row.append(width - length, ' ');
  row.append(digits, length);
}

void printrow(const confrec& entry, const runopts& opts, std::string& row) {
  const colourset& c = opts.colours;
  row.assign(c.rownum).append("  ");
  appendnumber(row, entry.number, numberwidth);
  row.append(" ").append(c.data);
  row.append(opts.localnames ? entry.confname : entry.newsgroup, namewidth);
  row.append(c.data);
  appendnumber(row, entry.exported, countwidth);
  row.append(" ").append(entry.imported == 0 ? c.dim : c.data);
  appendnumber(row, entry.imported, countwidth);
  row.append("\n");
  console::out(row);
}

}  // namespace

void printheader(const colourset& colours, eventtime since, std::string_view date, std::string_view time) {
  console::outf("%s                     CONFTALY Version %s\n", colours.title, version);
  console::outf("\n%s              Report date: %.*s at %.*s \n\n", colours.title, static_cast<int>(date.size()),
                date.data(), static_cast<int>(time.size()), time.data());
  console::outf("%s  Summary of all wcUUCP events since %s\n", colours.dim, datetext(since).c_str());
}

int cmpconf(const confrec& a, const confrec& b, sortorder sortmode) {
  if (sortmode == sortorder::bynumber) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  const int order = std::memcmp(a.newsgroup, b.newsgroup, namewidth);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int cmpactivity(const confrec& a, const confrec& b) {
  const std::int64_t x = activity(a);
  const std::int64_t y = activity(b);
  return x > y ? -1 : (x < y ? 1 : 0);
}

void printtable(const conftable& table, const runopts& opts) {
  const auto compare = [&opts](const confrec& a, const confrec& b) {
    return opts.sortmode == sortorder::byactivity ? cmpactivity(a, b) : cmpconf(a, b, opts.sortmode);
  };
  // Rows with equal keys keep the order of the list file.
  const std::span<const confrec> entries = table.entries();
  const std::vector<std::int16_t> rows =
      entryorder(entries, [&](const confrec& a, const confrec& b) { return compare(a, b) < 0; });
  const colourset& c = opts.colours;
  console::outf("%s   No.                Conference                Export Import\n", c.title);
  console::outf("%s  ----- --------------------------------------- ------ ------\n", c.dim);
  std::string row;
  for (std::int16_t i : rows) printrow(entries[static_cast<std::size_t>(i)], opts, row);
}

void reportprinter::header(eventtime since) {
  const std::tm local = localclock(std::time(nullptr)).value_or(localmoment{}).fields;
  char date[48];
  char time[32];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
  printheader(opts_.colours, since, date, time);
}

void reportprinter::numbernotfound(std::string_view number) {
  console::out("Couldn't locate conference ");
  console::out(number);
  console::out("\n");
}

void reportprinter::namenotfound(std::string_view name) {
  console::out("Couldn't locate conference ");
  console::out(name);
}

void reportprinter::nokind(eventtime lastevent) { errmsg(msg::noevents, lastevent); }
