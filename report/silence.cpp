#include "report/silence.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

constexpr std::int64_t seconds_per_day = 24 * 60 * 60;

}  // namespace

std::uint32_t silence_days(const char* setting) {
  if (setting == nullptr) return 0;
  const char* const end = setting + std::strlen(setting);
  std::uint32_t days = 0;
  const auto [last, error] = std::from_chars(setting, end, days);
  if (error != std::errc() || last != end || last == setting) return 0;
  return days;
}

std::optional<std::string> silence_alarm(std::uint32_t days, event_time last_event, std::int64_t now) {
  if (days == 0 || last_event == 0) return std::nullopt;
  if (now - std::int64_t{last_event} <= std::int64_t{days} * seconds_per_day) return std::nullopt;
  std::string when = date_text(last_event);
  if (when.ends_with('\n')) when.pop_back();
  return "no gateway run for more than " + std::to_string(days) + (days == 1 ? " day" : " days") +
         ": the last one captured started " + when;
}
