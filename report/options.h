// The command line of CONFTALY: arguments are sorted case-blind before any
// is handled, and the option letter is each argument's second character.
#pragma once

#include <span>
#include <string_view>
#include <vector>

// Byte order with A-Z folded to a-z: <0, 0 or >0.
int argcompare(std::string_view a, std::string_view b);

// Ascending by argcompare; arguments that compare equal keep their order.
void sortargs(std::vector<std::string_view>& args);

// Handles one argument; -p and an unrecognised argument end the program.
void parseopt(std::string_view arg);

void usage();
