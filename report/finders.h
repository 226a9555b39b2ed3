// Finding the conference table's entry to credit for a count line of the
// log: always the first entry in list-file order that matches.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/state.h"

// Builds the lookup indexes of run.table; called once the table is loaded.
void indextable();

// The first entry with this conference number, or none.
confrec* findbynumber(std::int64_t number);

// The first entry whose conference name begins with `name`, which still
// holds the line end of its log line (never compared); a leading "I-" is
// dropped first.  Case counts.
confrec* findbyname(std::string_view name);

// A name's lookup in steps, for counts credited late: its key is worked out
// once.
namekey keyof(std::string_view name);
// What findbyname(name) answers, given keyof(name).
confrec* findbykey(std::string_view name, const namekey& key);

// Hints that a lookup comes soon, so that the memory it reads is fetched
// meanwhile; they change no answer.  A lookup reads two places one after the
// other: prefetchnumber() and prefetchname() start on the first, and
// prefetchnumbered() and prefetchnamed(), some time later, on the second.
void prefetchnumber(std::int64_t number);
void prefetchnumbered(std::int64_t number);
void prefetchname(const namekey& key);
void prefetchnamed(const namekey& key);

// The same answers by scanning the table from its first entry: the plain
// definition that the indexed finders must agree with.
confrec* findbynumberlinear(std::int64_t number);
confrec* findbynamelinear(std::string_view name);
