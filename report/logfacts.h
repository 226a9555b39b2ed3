// The first half of the log scan: what each line piece of the gateway's log
// WCUUCP.LOG holds that the walk through the gateway runs needs, found for
// one chunk of the log at a time, by any thread.  Nothing here depends on
// the pieces before: the walk, in log order, does that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "platform/piecereader.h"
#include "report/conftable.h"

// The longest line piece: longer lines come in pieces of this many
// characters, each looked at as a line of its own.
constexpr std::size_t piece_size = 95;

// What a piece means to the walk, in one of its three states: seeking the
// next run (a start line), in an export run, in an import run.
enum class fact_kind : std::uint8_t {
  export_start,    // a start line of an export run: its time in `value`
  import_start,    // of an import run
  other_start,     // of a run of neither kind
  stalled_start,   // a start line whose stamp does not convert: `value` numbers its place in `stalls`
  export_end,      // the last line of an export run
  export_count,    // an export count for the entry `entry`
  export_missing,  // an export count line naming a number the table lacks
  import_end,      // the last line of an import run
  import_count,    // an import count for the entry `entry`
  import_missing,  // an import count line naming a name the table lacks
};

// A fact of a piece, eight bytes, as a log's worth of them passes from the
// threads that make them to the one that walks them.  A piece has at most
// one fact for each of the walk's states, in the order above; `same_piece`
// joins it to the fact before.
struct piece_fact {
  // A start line: its time; a stalled one: its place in `stalls`.  A
  // count: the count, when it fits 32 bits, else its place in
  // `wide_counts`.  A missing kind: its place in `missing_at`.
  std::uint32_t value = 0;
  // A count: the entry it credits.  A missing kind: the length of its text.
  std::int16_t entry = -1;
  fact_kind kind = fact_kind::other_start;
  bool same_piece : 1 = false;
  bool wide : 1 = false;  // the count is in `wide_counts`

  bool is_start() const { return kind <= fact_kind::stalled_start; }
};
static_assert(sizeof(piece_fact) == 8);

// The facts of the lines that start in one chunk of the log, in log order.
struct chunk_facts {
  std::vector<piece_fact> facts;
  // The texts the not-found lines show, one after the other: a number in
  // full, or a name as the piece holds it.
  std::string missing;
  std::vector<std::uint64_t> missing_at;  // where each of them begins
  std::vector<std::int64_t> wide_counts;  // counts beyond 32 bits
  std::vector<std::uint64_t> stalls;      // where the stalled start lines begin in the log
  bool text_ended = false;                // the text ended among them: the log's end
  int error = 0;                          // a read of them failed so: nothing after it was read

  std::int64_t count_of(const piece_fact& fact) const {
    return fact.wide ? wide_counts[fact.value] : static_cast<std::int32_t>(fact.value);
  }
  std::string_view missing_text(const piece_fact& fact) const {
    return std::string_view(missing).substr(missing_at[fact.value], static_cast<std::size_t>(fact.entry));
  }
};

// The log's texts, looked for at once in every piece.
dos::text_set log_texts();

// What a thread that classifies chunks keeps from one to the next: its
// reader of the log, made for its first chunk, and its memo of the days
// its stamps fall on.
struct classifier {
  std::optional<dos::piece_reader> log;
  local_day_memo stamp_days;
};

// The facts of the lines of the log open at `fd` that start in `range`;
// `texts` are log_texts(), looked for through maps made by `code` in
// blocks of `block_bytes` (those of the thread's first chunk).
chunk_facts classify_chunk(int fd, const dos::text_set& texts, dos::byte_range range, const conf_table& table,
                           classifier& mine, dos::map_code code = dos::map_code::fast,
                           name_lookup names = name_lookup::by_table_size, std::size_t block_bytes = dos::read_block);

// The time stamp of a start line piece, or 0 when it cannot be read whole
// or does not convert; `days`, when given, answers for the days it knows.
event_time parse_stamp(std::string_view piece, local_day_memo* days = nullptr);
