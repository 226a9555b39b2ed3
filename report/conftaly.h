// The run of CONFTALY from its arguments to its exit status.
#pragma once

#include <span>
#include <string_view>

// `args` are the arguments after the program's name.  Gives the exit status.
int conftaly(std::span<const std::string_view> args);
