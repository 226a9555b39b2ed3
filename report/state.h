// The state of one CONFTALY run, in one place: the options, the paths of the
// outside files, the conference table and the last captured event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/dosfile.h"
#include "platform/markedreader.h"

struct colourset {
  const char* title = "";
  const char* rownum = "";
  const char* data = "";
  const char* dim = "";
};

struct runopts {
  std::int16_t emailconf = 0;  // 0: not given
  std::int16_t sortmode = 1;   // 1 alphabetical, 2 by number, 3 by activity
  bool localnames = false;     // print the board's conference names
  colourset colours;
};

// Shown in the report's title line and in the banner of message 11.
constexpr const char* version = "1.20";

constexpr std::size_t namewidth = 39;

struct confrec {
  std::int32_t number = 0;
  // Wider than the counts of the log, so sums never wrap.
  std::int64_t exported = 0;
  std::int64_t imported = 0;
  // Exactly `namewidth` characters, blank-padded, and a terminator.
  char newsgroup[namewidth + 1] = {};
  char confname[namewidth + 1] = {};
};

struct conftable {
  std::unique_ptr<confrec[]> entries;
  std::int16_t count = 0;
  std::span<confrec> all() const { return {entries.get(), static_cast<std::size_t>(count)}; }

  // Lookup indexes over the entries in list-file order (indextable()); the
  // report writer's sort comes after the last lookup.
  std::vector<std::int16_t> bynumber;    // per conference number: first entry, or -1
  std::vector<std::int16_t> byname;      // entry indexes ordered by confname
  std::vector<std::uint64_t> nameheads;  // per place in byname: its name's first eight bytes
  // firstof[level][b]: the lowest entry index in byname blocks b .. b + 2^level.
  std::vector<std::vector<std::int16_t>> firstof;
  // The answer for each distinct name, without its padding, as a log line
  // names it: open addressing by the name's hash.
  struct nameslot {
    std::int16_t holder = -1;  // an entry holding the name; -1: the slot is free
    std::int16_t answer = -1;  // the first entry whose name begins with it
    std::uint8_t tag = 0;      // the hash's top byte: most other names differ there
    std::uint8_t length = 0;
  };
  std::vector<nameslot> exact;
};

// What a lookup by a log name needs of it: where the part that is compared
// with the conference names lies, and its hash.
struct namekey {
  std::uint64_t hash = 0;
  std::uint8_t from = 0;
  std::uint8_t length = 0;
  bool matchable = false;  // false: no entry can match
};

// A count line read but not yet credited: a big table's counts are credited
// in batches, in order, so that the fetches of the table entries they name
// overlap.
struct pendingcount {
  std::int64_t count = 0;
  bool countfits = true;
  bool byname = false;
  // An export count: the conference number of its line.
  std::int64_t number = 0;
  // An import count: the rest of its piece, the line end included, and the
  // key of its lookup.
  namekey key;
  std::uint8_t namelength = 0;
  char name[96] = {};
};

struct pendingcounts {
  static constexpr std::size_t capacity = 64;
  bool late = false;  // counts wait here; else credited at once
  pendingcount counts[capacity];
  std::size_t size = 0;
};

struct runstate {
  runopts opts;
  std::string confdescpath;
  std::string newsgrpspath;
  std::string logpath;
  conftable table;
  dos::markedreader log;  // open while the log is scanned
  pendingcounts pending;
  // Tables of this many entries and more have their counts credited late.
  std::size_t latefrom = 8192;
  eventtime lastevent = 0;
  // The history file's value before this run stored a new one: put back
  // when the report cannot be written, so those runs are reported again.
  std::optional<eventtime> histbefore;
};

extern runstate run;
