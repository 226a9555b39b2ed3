// The alarm of a silent gateway: a nightly job that keeps the last bulletin
// on "nothing new" would never notice a gateway that stopped.  A report run
// with CONFTALY_SILENCE_DAYS set tells on standard error when the newest
// gateway run its history holds is older than that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "history/history.h"

inline constexpr const char* silence_setting = "CONFTALY_SILENCE_DAYS";

// The days that `setting` (the variable's value, null when unset) gives: a
// decimal number; 0, and anything else, leave the alarm off.
std::uint32_t silence_days(const char* setting);

// The line to tell when `last_event`, the newest gateway run captured, lies
// more than `days` before `now`; none when it does not, when the alarm is
// off, or when no run was ever captured (0).
std::optional<std::string> silence_alarm(std::uint32_t days, event_time last_event, std::int64_t now);
