/*
 * Turns parsed ledger data into a plain-text traffic table that compares the period holding the
 * ledger's newest day with the one before it. write_bulletin finds that day first, since
 * span_ending derives both day ranges from it. Each report and row is then put into one of the two
 * ranges by the day its report ends on, and summed for the board and per conference. The text is
 * built from fixed-width columns with colour strings between them, and blanks at line ends are
 * stripped last.
 */
#include "chart/bulletin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/codepage.h"

namespace chart {

namespace {

// The columns of a conference's row: 2 blanks, its number, a blank, its
// name, then the counts and the change, as wide as the report's rows.
constexpr std::size_t name_columns = 30;
constexpr int count_columns = 6;
constexpr int change_columns = 7;

// Day 0 is 1970-01-01, so the code can compare and shift dates as plain integers; date_of is the
// inverse.
std::int64_t day_of(const std::chrono::year_month_day& date) {
  return std::chrono::sys_days{date}.time_since_epoch().count();
}
std::chrono::year_month_day date_of(std::int64_t day) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{day}}};
}

// The traffic of one conference, or of the whole board, in the period and
// the one before.
struct both_periods {
  // Both arrays are indexed by what the `which` lambda in write_bulletin returns: 0 or 1, never
  // its -1.
  exact_sum exported[2];
  exact_sum imported[2];
  std::int64_t total(int which) const {
    exact_sum sum = exported[which];
    sum += imported[which];
    return sum.value();
  }
};

// Cuts as well as pads, counting bytes, so text must already be in a one-byte code page for its
// columns to line up. The cut comes first, which keeps the unsigned subtraction below from
// wrapping.
std::string padded(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.append(width - text.size(), ' ');
  return text;
}

// Unlike padded, this never cuts: a count wider than its column pushes the line out rather than
// losing digits.
std::string right(const std::string& text, int width) {
  const auto w = static_cast<std::size_t>(width);
  return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

// "+12%", "-3%", "0%"; "new" when nothing came before; empty when the
// period before is not in the ledger.
std::string change_text(std::int64_t now, std::int64_t before, bool before_known) {
  if (!before_known) return "";
  if (before == 0) return now == 0 ? "0%" : "new";
  // The difference of two 64-bit totals may not fit in 64 bits, hence the wider type. Dividing by
  // the size of `before` lets the sign follow the direction of the change. From 8 to 9: 1 * 200 /
  // 8 = 25, plus 1 is 26, halved is 13, so 12.5 becomes "+13%".
  const wide_count difference = wide_count{now} - before;
  const wide_count base = before < 0 ? -wide_count{before} : wide_count{before};
  // Rounded half away from zero.
  wide_count percent = (difference * 200 / base + (difference < 0 ? -1 : 1)) / 2;
  const bool negative = percent < 0;
  if (negative) percent = -percent;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(percent % 10)));
    percent /= 10;
  } while (percent != 0);
  // A small change can round to nothing, as 1000 to 1001 does, and then carries no sign.
  if (digits == "0") return "0%";
  return (negative ? "-" : "+") + digits + "%";
}

// Lines without the blanks of empty columns at their ends.
std::string trimmed_lines(const std::string& text) {
  // Only blanks directly before an LF go, such as the seven that right() makes of an empty change
  // text. Blanks followed by a colour string stay.
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch == '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    out.push_back(ch);
  }
  return out;
}

std::string days_text(std::int64_t first, std::int64_t last) {
  return first == last ? iso_date(first) : iso_date(first) + " to " + iso_date(last);
}

}  // namespace

bulletin_span span_ending(binning unit, std::int64_t last_day) {
  bulletin_span span;
  span.last = last_day;
  switch (unit) {
    case binning::day:
      span.first = last_day;
      span.before_first = span.before_last = last_day - 1;
      return span;
    // Day -3 was a Monday, so week n starts at 7n - 3. For last_day 20000, a Friday, the week is
    // 2857 and starts on day 19996; the days before are then 19989 to 19993, also Monday to
    // Friday.
    case binning::week:
      // Weeks begin on Monday, as the page's bins do.
      span.first = bin_of(binning::week, last_day) * 7 - 3;
      span.before_first = span.first - 7;
      span.before_last = span.before_first + (last_day - span.first);
      return span;
    case binning::month: {
      const std::chrono::year_month_day date = date_of(last_day);
      const std::chrono::year_month_day first{date.year(), date.month(), std::chrono::day{1}};
      const std::chrono::year_month_day before = first - std::chrono::months{1};
      span.first = day_of(first);
      span.before_first = day_of(before);
      // The month before may be shorter: with 31 March as last_day, 30 days past 1 February would
      // run into March, so the range stops at the end of February.
      span.before_last = std::min(span.before_first + (last_day - span.first), span.first - 1);
      return span;
    }
  }
  return span;
}

std::string write_bulletin(const ledger_data& data, const bulletin_options& options) {
  const colour_set& c = options.colours;
  std::string out;
  std::int64_t last_day = INT64_MIN;
  std::int64_t first_covered = INT64_MAX;
  for (const period& p : data.reports) {
    last_day = std::max(last_day, p.to.day());
    first_covered = std::min(first_covered, p.by_day ? p.from.day() : p.to.day());
  }
  const bulletin_span span = span_ending(options.unit, last_day);
  // The earlier period counts as known only if coverage reaches back to its first day; a partly
  // covered one is shown as unknown.
  const bool before_known = first_covered <= span.before_first;
  // 0: the period, 1: the one before, -1: neither.
  const auto which = [&](std::int64_t day) {
    // For a month the two ranges can leave a gap: with 10 March as last_day, 11 February to the
    // month's end belongs to neither.
    if (day >= span.first && day <= span.last) return 0;
    if (day >= span.before_first && day <= span.before_last) return 1;
    return -1;
  };

  both_periods board;
  std::uint64_t runs[2] = {0, 0};
  bool runs_known = false;
  for (const period& p : data.reports) {
    const int w = which(p.to.day());
    // Runs are known only from a day's own row. If neither period has one, the "Gateway runs" line
    // is left out instead of showing zeros.
    if (w < 0 || !p.day_row) continue;
    runs[w] += std::uint64_t{p.export_runs} + p.import_runs;
    runs_known = true;
  }
  // One slot for each number from 0 to max_conference, so a row's number is the index itself.
  std::vector<both_periods> conferences(max_conference + 1);
  std::vector<bool> counted(max_conference + 1);
  for (const ledger_row& row : data.rows) {
    const int w = which(data.reports[row.report].to.day());
    if (w < 0) continue;
    board.exported[w] += row.exported;
    board.imported[w] += row.imported;
    conferences[row.number].exported[w] += row.exported;
    conferences[row.number].imported[w] += row.imported;
    // A conference seen only in the earlier period is not listed, while a row in this period is
    // enough even if its counts are zero.
    if (w == 0) counted[row.number] = true;
  }

  const std::string word = binning_name(options.unit);
  out.append(c.title).append("                  Gateway traffic bulletin\n\n");
  out.append(c.dim).append("  This ").append(word).append(": ").append(days_text(span.first, span.last)).append("\n");
  out.append(c.dim).append("  The ").append(word).append(" before: ");
  out.append(days_text(span.before_first, span.before_last));
  if (!before_known) out.append(" (not in the ledger)");
  out.append("\n\n");

  // The label takes the number column, the blank and the name column together, so these counts
  // stand above those of the conference rows.
  const auto line = [&](const char* prefix, const std::string& label, std::int64_t now, std::int64_t before) {
    out.append(prefix).append("  ").append(padded(label, 5 + 1 + name_columns)).append(" ");
    out.append(right(std::to_string(now), count_columns)).append(" ");
    out.append(right(before_known ? std::to_string(before) : "-", count_columns)).append(" ");
    out.append(right(change_text(now, before, before_known), change_columns)).append("\n");
  };
  out.append(c.title).append("  ").append(padded("", 5 + 1 + name_columns)).append(" ");
  out.append(right("Now", count_columns)).append(" ").append(right("Before", count_columns)).append(" ");
  out.append(right("Change", change_columns)).append("\n");
  line(c.data, "Messages exported", board.exported[0].value(), board.exported[1].value());
  line(c.data, "Messages imported", board.imported[0].value(), board.imported[1].value());
  if (runs_known) {
    // The run totals are unsigned, so they are capped before the cast to keep them from turning
    // negative.
    line(c.data, "Gateway runs", static_cast<std::int64_t>(std::min<std::uint64_t>(runs[0], INT64_MAX)),
         static_cast<std::int64_t>(std::min<std::uint64_t>(runs[1], INT64_MAX)));
  }
  out.append("\n");

  // The busiest: the most messages in the period, then the lower number.
  std::vector<int> order;
  for (int number = 0; number <= max_conference; ++number) {
    if (counted[static_cast<std::size_t>(number)]) order.push_back(number);
  }
  const auto traffic = [&](int number) { return conferences[static_cast<std::size_t>(number)].total(0); };
  // Numbers were gathered in ascending order and the stable sort keeps it among equals; an
  // unstable sort would lose the tie rule. The cut to `top` has to come after it.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return traffic(a) > traffic(b); });
  if (order.size() > options.top) order.resize(options.top);
  if (order.empty()) {
    out.append(c.dim).append("  No conference had traffic this ").append(word).append(".\n");
    return trimmed_lines(out);
  }
  out.append(c.title).append("   No. ").append(padded("Busiest conferences", name_columns)).append(" ");
  out.append(right("Export", count_columns)).append(" ").append(right("Import", count_columns)).append(" ");
  out.append(right("Change", change_columns)).append("\n");
  out.append(c.dim).append("  ----- ").append(std::string(name_columns, '-')).append(" ");
  out.append(std::string(count_columns, '-')).append(" ").append(std::string(count_columns, '-')).append(" ");
  out.append(std::string(change_columns, '-')).append("\n");
  for (const int number : order) {
    const both_periods& conf = conferences[static_cast<std::size_t>(number)];
    const std::int64_t exported = conf.exported[0].value();
    const std::int64_t imported = conf.imported[0].value();
    out.append(c.row_num).append("  ").append(right(std::to_string(number), 5)).append(" ");
    // Converted before padding, because a UTF-8 name can have more bytes than columns.
    out.append(c.data).append(padded(utf8_to_cp437(data.names[static_cast<std::size_t>(number)]), name_columns));
    out.append(" ").append(exported == 0 ? c.dim : c.data).append(right(std::to_string(exported), count_columns));
    out.append(" ").append(imported == 0 ? c.dim : c.data).append(right(std::to_string(imported), count_columns));
    // The change compares exported plus imported, not either count alone.
    out.append(" ").append(c.data).append(
        right(change_text(conf.total(0), conf.total(1), before_known), change_columns));
    out.append("\n");
  }
  return trimmed_lines(out);
}

}  // namespace chart
