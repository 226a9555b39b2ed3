// Building the conference table at every run: the conference list file
// conftaly.cfg is written from the gateway's newsgroup file and the board's
// conference file, then read straight back into the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/readfile.h"
#include "platform/textreader.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/setup.h"

// What a load gives: the table, or none when it failed; the messages it
// met, in order (a failed load's message is the last of them); and why
// the files concerned could not be opened, read or written.
struct table_load {
  std::optional<conf_table> table;
  std::vector<msg> messages;
  std::vector<dos::fault> causes;
};

table_load load_conf(const dir_paths& paths, std::int16_t email_conf);

// One record of newsgrps.dat with its board name, as the list file carries it.
struct group_rec {
  std::int32_t number = 0;
  std::string newsgroup;  // lowered
  std::string conf_name;
};

// Reads a binary file in blocks, for records that come mostly in order.
class record_cache {
 public:
  explicit record_cache(const dos::binary_file& file) : file_(file), length_(file.length()) {}
  // The bytes at [offset, offset + size), fewer at the end of the file.
  std::span<const unsigned char> get(std::uint64_t offset, std::size_t size);
  std::uint64_t length() const { return length_; }

 private:
  const dos::binary_file& file_;
  std::uint64_t length_;
  std::vector<unsigned char> block_;
  std::uint64_t start_ = 0;
};

// Record `index` of the newsgroup file and its name in the conference file.
void read_group(record_cache& newsgrps, std::uint64_t index, record_cache& confdesc, group_rec& entry);

// The name of conference `number` into `name`; empty when there is no such record.
void read_conf_name(record_cache& confdesc, std::int64_t number, std::string& name);

enum class get_conf_result {
  done,
  rejected,    // the number is out of range (message 7)
  ended,       // the list file ended before the number line
  unreadable,  // a read of the list file failed
};

// Reads one entry (three lines) of the list file; a missing name line adds
// message 12 to `messages`.
get_conf_result get_conf(dos::text_reader& list, conf_rec& entry, std::vector<msg>& messages);

// Reads one name line into a field of exactly 39 characters, blank-padded;
// false when the list file has ended before it (the name is then "????").
bool read_name(char (&field)[name_width + 1], dos::text_reader& list);
