// The ledger conftaly.csv, which conftaly -t appends to and talychart
// reads: its name in the working directory and the header lines it may
// begin with (report/ledger.h tells its rows).
#pragma once

#include <string_view>

inline constexpr const char* ledger_name = "conftaly.csv";

// The line ends of a ledger that conftaly makes.
inline constexpr std::string_view ledger_line_end = "\r\n";

// The header of a ledger of days, which conftaly writes.
inline constexpr std::string_view ledger_header = "from,to,number,conference,exported,imported,export_runs,import_runs";

// The header of a ledger of 1.20, one row per report and conference: read,
// and appended to as it is.
inline constexpr std::string_view report_ledger_header = "from,to,number,conference,exported,imported";
