#include "report/logscan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>

#include "platform/sysfile.h"
#include "platform/textrules.h"
#include "report/inorder.h"
#include "report/logfacts.h"

namespace {

enum class runkind { none, exportrun, importrun };

struct session {
  eventtime time = 0;  // 0: the log has ended, or the stamp does not convert
  runkind kind = runkind::none;
  std::optional<std::uint64_t> unreadable;  // where a start line whose stamp does not convert begins
};

// The facts of the log in log order, chunk after chunk.
class factcursor {
 public:
  explicit factcursor(inorder<chunkfacts, classifier>& chunks) : chunks_(chunks) {}

  // The facts of the chunk being walked not yet taken; none at the end of
  // the log's text, or where a read of it failed.
  std::span<const piecefact> rest() {
    while (!chunk_ || at_ == chunk_->facts.size()) {
      if (!nextchunk()) return {};
    }
    return std::span<const piecefact>(chunk_->facts).subspan(at_);
  }
  // Takes the first `count` of them.
  void take(std::size_t count) { at_ += count; }

  // The chunk of the facts rest() gave.
  const chunkfacts& chunk() const { return *chunk_; }
  // The error of the read that ended the log; 0: none.
  int error() const { return error_; }

 private:
  bool nextchunk() {
    if (ended_) return false;
    if (chunk_) {
      error_ = chunk_->error;
      // Nothing after a failed read was read, nothing after the text's end is text.
      if (error_ != 0 || chunk_->textended) {
        ended_ = true;
        return false;
      }
    }
    chunk_ = chunks_.next();
    at_ = 0;
    ended_ = !chunk_;
    return chunk_.has_value();
  }

  inorder<chunkfacts, classifier>& chunks_;
  std::optional<chunkfacts> chunk_;
  std::size_t at_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// The next start line's time and kind; sets `ended` whenever the time is 0.
session nextsession(factcursor& log, bool& ended) {
  session found;
  for (std::span<const piecefact> facts = log.rest(); !facts.empty(); facts = log.rest()) {
    const auto start = std::find_if(facts.begin(), facts.end(), [](const piecefact& f) { return f.isstart(); });
    if (start == facts.end()) {
      log.take(facts.size());
      continue;
    }
    // The rest of a start line is no line of its run.
    auto after = start + 1;
    while (after != facts.end() && after->samepiece) ++after;
    log.take(static_cast<std::size_t>(after - facts.begin()));
    switch (start->kind) {
      case factkind::exportstart: found.kind = runkind::exportrun; break;
      case factkind::importstart: found.kind = runkind::importrun; break;
      case factkind::stalledstart: found.unreadable = log.chunk().stalls[start->value]; break;
      default: break;
    }
    found.time = start->kind == factkind::stalledstart ? 0 : start->value;
    break;
  }
  if (found.time == 0) ended = true;
  return found;
}

// The counts of the scan, kept apart from the table's names so that the
// walk's credits stay in the cache; they go into the table at the end.
struct tally {
  std::int64_t exported = 0;
  std::int64_t imported = 0;
};

// How far ahead of the fact being credited the counters are fetched.
constexpr std::size_t creditsahead = 16;

void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address, 1);
#else
  (void)address;
#endif
}

// The facts that a run of one kind looks at, what they credit, and how its
// not-found lines are told.
struct runfacts {
  factkind end;
  factkind count;
  factkind missing;
  std::int64_t tally::*counter;
  void (scanreport::*notfound)(std::string_view);
};
constexpr runfacts exportfacts{factkind::exportend, factkind::exportcount, factkind::exportmissing, &tally::exported,
                               &scanreport::numbernotfound};
constexpr runfacts importfacts{factkind::importend, factkind::importcount, factkind::importmissing, &tally::imported,
                               &scanreport::namenotfound};

// Tallies the pieces of one taken run up to its last line; false when the
// log ends first.  A piece has at most one fact of the run's kinds.
bool tallyrun(factcursor& log, std::span<tally> tallies, scanreport& report, const runfacts& run) {
  for (std::span<const piecefact> facts = log.rest(); !facts.empty(); facts = log.rest()) {
    for (std::size_t i = 0; i < facts.size(); ++i) {
      // A table of thousands of conferences lies beyond the nearer caches,
      // and a credit comes every few facts: the counters of the facts
      // ahead are fetched while these are credited.
      if (i + creditsahead < facts.size() && facts[i + creditsahead].kind == run.count) {
        prefetch(&tallies[static_cast<std::size_t>(facts[i + creditsahead].entry)]);
      }
      const piecefact& fact = facts[i];
      if (fact.kind == run.end) {
        log.take(i + 1);
        return true;
      }
      if (fact.kind == run.count) {
        std::int64_t& counter = tallies[static_cast<std::size_t>(fact.entry)].*run.counter;
        counter = saturatedsum(counter, log.chunk().countof(fact));
      } else if (fact.kind == run.missing) {
        (report.*run.notfound)(log.chunk().missingtext(fact));
      }
    }
    log.take(facts.size());
  }
  return false;
}

bool tallyexport(factcursor& log, std::span<tally> tallies, scanreport& report) {
  return tallyrun(log, tallies, report, exportfacts);
}
bool tallyimport(factcursor& log, std::span<tally> tallies, scanreport& report) {
  return tallyrun(log, tallies, report, importfacts);
}

// Whether another start line follows in the log.
bool startfollows(factcursor& log) {
  for (std::span<const piecefact> facts = log.rest(); !facts.empty(); facts = log.rest()) {
    if (std::any_of(facts.begin(), facts.end(), [](const piecefact& f) { return f.isstart(); })) return true;
    log.take(facts.size());
  }
  return false;
}

}  // namespace

unsigned scanthreads(const char* setting) {
  if (setting != nullptr) {
    const char* const end = setting + std::strlen(setting);
    unsigned threads = 0;
    const auto [last, error] = std::from_chars(setting, end, threads);
    if (error == std::errc() && last == end && threads >= 1 && threads <= maxscanthreads) return threads;
  }
  return std::clamp(dos::sys::usablecpus(), 1u, defaultscanthreads);
}

scanresult scanlog(const std::string& logpath, conftable& table, scanreport& report, eventtime lastevent,
                   const scanoptions& options) {
  scanresult result;
  result.lastevent = lastevent;
  const dos::openedfile file = dos::openread(logpath);
  result.logpath = file.path;
  if (std::optional<dos::fault> failure = file.failure()) {
    result.status = scanstatus::nolog;
    result.causes.push_back(std::move(*failure));
    return result;
  }

  // Chunk k takes the lines that start in its bytes; the last one those
  // to the text's end, however far the log has grown since it was opened.
  const std::uint64_t chunkbytes = std::max<std::uint64_t>(options.chunkbytes, 1);
  const std::uint64_t chunks = std::max<std::uint64_t>((file.size + chunkbytes - 1) / chunkbytes, 1);
  const std::string keys = logkeys();
  const int fd = file.fd.get();
  const conftable& lookups = table;
  const auto classify = [&](std::size_t k, classifier& mine) {
    dos::byterange range{k * chunkbytes, k * chunkbytes + chunkbytes};
    if (k + 1 == chunks) range.to = dos::byterange{}.to;
    return classifychunk(fd, keys, range, lookups, mine);
  };
  inorder<chunkfacts, classifier> classified(static_cast<std::size_t>(chunks), options.threads, classify);
  factcursor log(classified);
  std::vector<tally> tallies;
  for (const confrec& entry : table.entries()) tallies.push_back({entry.exported, entry.imported});

  session current;
  bool ended = false;
  bool header = false;
  for (;;) {
    while (current.time <= result.lastevent && !ended) current = nextsession(log, ended);
    if (ended) break;
    if (!header) {
      report.header(current.time);
      header = true;
    }
    bool complete = true;
    switch (current.kind) {
      case runkind::exportrun: complete = tallyexport(log, tallies, report); break;
      case runkind::importrun: complete = tallyimport(log, tallies, report); break;
      case runkind::none: report.nokind(result.lastevent); break;
    }
    if (!complete) break;
    result.lastevent = current.time;
  }
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    table.entries()[i].exported = tallies[i].exported;
    table.entries()[i].imported = tallies[i].imported;
  }
  // A read that failed is never the end of the log: the runs after it
  // were not seen, so none of the scan may be stored.
  if (log.error() != 0) {
    result.status = scanstatus::cutinrun;
    result.causes.push_back({file.path, log.error()});
  } else if (!ended) {
    result.status = scanstatus::cutinrun;
  } else {
    result.status = header ? scanstatus::reported : scanstatus::nothingnew;
    // Nothing after such a line is ever taken: the sysop must hear of it,
    // unless no run follows it anyway.
    if (current.unreadable && startfollows(log)) {
      // A read that fails here only costs the message its line.
      if (const std::optional<std::uint64_t> ends = dos::lineendsbefore(fd, *current.unreadable)) {
        result.stalledat = *ends + 1;
      }
    }
  }
  return result;
}
