// The board's names are bytes of the DOS code page such boards use, CP437:
// as UTF-8 for the files that other programs read today.
#pragma once

#include <string>
#include <string_view>

// Bytes below 0x80 are ASCII and stay as they are; each byte above is the
// character CP437 draws there (0x81 is "ü", 0xB3 "│").
std::string cp437_to_utf8(std::string_view bytes);

// The other way, for the board's own files: each character CP437 draws as
// its byte, any other as "?"; a byte that is no UTF-8 is "?" too.
std::string utf8_to_cp437(std::string_view text);
