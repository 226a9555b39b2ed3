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
  std::uint64_t unreadable = 0;  // the line of a start line whose stamp does not convert
};

// The facts of the log in log order, a piece at a time, chunk after chunk.
class factcursor {
 public:
  explicit factcursor(inorder<chunkfacts>& chunks) : chunks_(chunks) {}

  // The facts of the next piece that has any; false at the end of the
  // log's text, or where a read of it failed.
  bool nextpiece(std::span<const piecefact>& facts) {
    while (!chunk_ || at_ == chunk_->facts.size()) {
      if (!nextchunk()) return false;
    }
    const std::size_t first = at_;
    do {
      ++at_;
    } while (at_ < chunk_->facts.size() && chunk_->facts[at_].samepiece);
    facts = std::span<const piecefact>(chunk_->facts).subspan(first, at_ - first);
    return true;
  }

  // The text of a missing kind of fact of the last piece.
  std::string_view missingtext(const piecefact& fact) const {
    return std::string_view(chunk_->missing).substr(static_cast<std::size_t>(fact.value), fact.time);
  }
  // The line in the log of a start line of the last piece whose stamp does
  // not convert.
  std::uint64_t linenumber(const piecefact& start) const {
    return linesbefore_ + static_cast<std::uint64_t>(start.value);
  }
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
      linesbefore_ += chunk_->lines;
    }
    chunk_ = chunks_.next();
    at_ = 0;
    ended_ = !chunk_;
    return chunk_.has_value();
  }

  inorder<chunkfacts>& chunks_;
  std::optional<chunkfacts> chunk_;
  std::size_t at_ = 0;
  std::uint64_t linesbefore_ = 0;  // line ends of the chunks before
  bool ended_ = false;
  int error_ = 0;
};

// The next start line's time and kind; sets `ended` whenever the time is 0.
session nextsession(factcursor& log, bool& ended) {
  session found;
  std::span<const piecefact> facts;
  while (log.nextpiece(facts)) {
    const piecefact& start = facts.front();
    if (!start.isstart()) continue;
    found.time = start.time;
    if (found.time == 0) found.unreadable = log.linenumber(start);
    if (start.kind == factkind::exportstart) {
      found.kind = runkind::exportrun;
    } else if (start.kind == factkind::importstart) {
      found.kind = runkind::importrun;
    }
    break;
  }
  if (found.time == 0) ended = true;
  return found;
}

// The facts that a run of one kind looks at, what they credit, and how its
// not-found lines are told.
struct runfacts {
  factkind end;
  factkind count;
  factkind missing;
  std::int64_t confrec::*counter;
  void (scanreport::*notfound)(std::string_view);
};
constexpr runfacts exportfacts{factkind::exportend, factkind::exportcount, factkind::exportmissing, &confrec::exported,
                               &scanreport::numbernotfound};
constexpr runfacts importfacts{factkind::importend, factkind::importcount, factkind::importmissing, &confrec::imported,
                               &scanreport::namenotfound};

// Tallies the pieces of one taken run up to its last line; false when the
// log ends first.
bool tallyrun(factcursor& log, conftable& table, scanreport& report, const runfacts& run) {
  std::span<const piecefact> facts;
  while (log.nextpiece(facts)) {
    for (const piecefact& fact : facts) {
      if (fact.kind == run.end) return true;
      if (fact.kind == run.count) {
        std::int64_t& counter = table.entries()[static_cast<std::size_t>(fact.entry)].*run.counter;
        counter = saturatedsum(counter, fact.value);
      } else if (fact.kind == run.missing) {
        (report.*run.notfound)(log.missingtext(fact));
      }
    }
  }
  return false;
}

bool tallyexport(factcursor& log, conftable& table, scanreport& report) {
  return tallyrun(log, table, report, exportfacts);
}
bool tallyimport(factcursor& log, conftable& table, scanreport& report) {
  return tallyrun(log, table, report, importfacts);
}

// Whether another start line follows in the log.
bool startfollows(factcursor& log) {
  std::span<const piecefact> facts;
  while (log.nextpiece(facts)) {
    if (facts.front().isstart()) return true;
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
  return std::clamp(dos::sys::usablecpus(), 1u, maxscanthreads);
}

scanresult scanlog(const std::string& logpath, conftable& table, scanreport& report, eventtime lastevent,
                   const scanoptions& options) {
  scanresult result;
  result.lastevent = lastevent;
  const dos::openedfile file = dos::openread(logpath);
  result.logpath = file.path;
  if (!file.fd.isopen()) {
    result.status = scanstatus::nolog;
    result.causes.push_back({file.path, file.error});
    return result;
  }

  // Chunk k takes the lines that start in its bytes; the last one those
  // to the text's end, however far the log has grown since it was opened.
  const std::uint64_t chunkbytes = std::max<std::uint64_t>(options.chunkbytes, 1);
  const std::uint64_t chunks = std::max<std::uint64_t>((file.size + chunkbytes - 1) / chunkbytes, 1);
  const std::string keys = logkeys();
  const int fd = file.fd.get();
  const conftable& lookups = table;
  inorder<chunkfacts> classified(static_cast<std::size_t>(chunks), options.threads, [&](std::size_t k) {
    dos::byterange range{k * chunkbytes, k * chunkbytes + chunkbytes};
    if (k + 1 == chunks) range.to = dos::byterange{}.to;
    return classifychunk(fd, range, keys, lookups);
  });
  factcursor log(classified);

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
      case runkind::exportrun: complete = tallyexport(log, table, report); break;
      case runkind::importrun: complete = tallyimport(log, table, report); break;
      case runkind::none: report.nokind(result.lastevent); break;
    }
    if (!complete) break;
    result.lastevent = current.time;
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
    if (current.unreadable != 0 && startfollows(log)) result.stalledat = current.unreadable;
  }
  return result;
}
