// The conference table: one entry per record of the gateway's newsgroup
// file, named from the board's conference file, and the e-mail conference
// last.  It is rebuilt at every run by writing the conference list file
// conftaly.cfg and reading it straight back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dosfile.h"
#include "report/state.h"

// One record of newsgrps.dat with its board name, as the list file carries it.
struct grouprec {
  std::int32_t number = 0;
  std::string newsgroup;  // lowered
  std::string confname;
};

// Reads a binary file in blocks, for records that come mostly in order.
class recordcache {
 public:
  explicit recordcache(const dos::binaryfile& file) : file_(file), length_(file.length()) {}
  // The bytes at [offset, offset + size), fewer at the end of the file.
  std::span<const unsigned char> get(std::uint64_t offset, std::size_t size);
  std::uint64_t length() const { return length_; }

 private:
  const dos::binaryfile& file_;
  std::uint64_t length_;
  std::vector<unsigned char> block_;
  std::uint64_t start_ = 0;
};

// Builds run.table.  False (no table) after its cause has been reported.
bool loadconf(std::int16_t emailconf);

// Record `index` of the newsgroup file and its name in the conference file.
void readgroup(recordcache& newsgrps, std::uint64_t index, recordcache& confdesc, grouprec& entry);

// The name of conference `number`; empty when there is no such record.
std::string conferencename(recordcache& confdesc, std::int64_t number);
void readconfname(recordcache& confdesc, std::int64_t number, std::string& name);

// Reads one entry (three lines) of the list file: 0 done, 1 number rejected
// (message 7), 2 the list file ended before the number line.
int getconf(dos::textreader& list, confrec& entry);

// Reads one name line into a field of exactly 39 characters, blank-padded.
void readname(char (&field)[namewidth + 1], dos::textreader& list);
