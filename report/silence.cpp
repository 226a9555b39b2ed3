/*
 * Reads the alarm's limit in days and composes its line once the newest run is older; telling it
 * is left to the caller.
 */
#include "report/silence.h"

#include "platform/numtext.h"

std::uint32_t silence_days(const char* setting) { return setting_number(setting).value_or(0); }

std::optional<std::string> silence_alarm(std::uint32_t days, event_time last_event, std::int64_t now) {
  if (days == 0 || last_event == 0) return std::nullopt;
  // A run exactly `days` old raises no alarm yet. The 64-bit product cannot overflow for any
  // 32-bit number of days.
  if (now - std::int64_t{last_event} <= std::int64_t{days} * seconds_per_day) return std::nullopt;
  std::string when = date_text(last_event);
  if (when.ends_with('\n')) when.pop_back();
  return "no gateway run for more than " + std::to_string(days) + (days == 1 ? " day" : " days") +
         ": the last one captured started " + when;
}
