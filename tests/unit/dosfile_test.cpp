// The DOS file layer: the text reader's pieces and lines, the piece reader
// and its key bytes, little-endian fields, paths and case-blind names, and
// the text writer.
#include "platform/dosfile.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/fault.h"
#include "platform/piecereader.h"
#include "platform/readfile.h"
#include "platform/replacement.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"
#include "tests/support/plainstrings.h"
#include "testsupport.h"
#include "unitsupport.h"

namespace {

using test_support::read_file;
using test_support::scratch_dir;
using test_support::write_file;

// The same numbers below a bound on every machine: a linear congruential
// generator of its own, seeded.
struct seeded {
  std::uint64_t state;
  std::uint64_t operator()(std::uint64_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % below;
  }
};
using unit_support::pattern;

std::vector<std::string> all_pieces(dos::text_reader& reader, std::size_t max_chars) {
  std::vector<std::string> pieces;
  for (std::string_view p = reader.read_piece(max_chars); !p.empty(); p = reader.read_piece(max_chars)) {
    pieces.emplace_back(p);
    if (pieces.size() > 1000000) break;  // a reader that never ends
  }
  return pieces;
}

std::vector<std::string> pieces_of(const std::string& bytes, std::size_t max_chars) {
  scratch_dir dir;
  write_file(dir.file("t.txt"), bytes);
  dos::text_reader reader;
  EXPECT_TRUE(reader.open(dir.file("t.txt")));
  return all_pieces(reader, max_chars);
}

std::set<std::string> names(const std::string& dir_path) {
  std::set<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_path, ec)) {
    found.insert(entry.path().filename().string());
  }
  return found;
}

struct piece_case {
  const char* what;
  std::string bytes;
  std::size_t max_chars;
  std::vector<std::string> want;
};

TEST(TextReader, Pieces) {
  const std::string s94 = pattern(94), s95 = pattern(95), s96 = pattern(96);
  const std::string s300 = pattern(300);
  const std::vector<piece_case> cases = {
      {"CR LF and LF both end a line", "ab\r\ncd\nef", 95, {"ab\n", "cd\n", "ef"}},
      {"empty lines", "\r\n\n\r\n", 95, {"\n", "\n", "\n"}},
      {"empty file", "", 95, {}},
      {"lone CR is ordinary", "a\rb\r\r\nc\r", 95, {"a\rb\r\n", "c\r"}},
      {"CR before Ctrl-Z is ordinary", "ab\r\x1A", 95, {"ab\r"}},
      {"Ctrl-Z ends the text",
       "ab\x1A"
       "cd\n",
       95,
       {"ab"}},
      {"Ctrl-Z after a line end",
       "ab\n\x1A"
       "cd\n",
       95,
       {"ab\n"}},
      {"Ctrl-Z first",
       "\x1A"
       "ab\n",
       95,
       {}},
      {"Ctrl-Z inside a long line",
       s96 + "\x1A"
             "zz\n",
       95,
       {s95, s96.substr(95)}},
      {"Ctrl-Z right after the bound", s95 + "\x1A", 95, {s95}},
      {"94 characters and CR LF", s94 + "\r\nx\n", 95, {s94 + "\n", "x\n"}},
      {"95 characters and CR LF", s95 + "\r\nx\n", 95, {s95, "\n", "x\n"}},
      {"96 characters and CR LF", s96 + "\r\nx\n", 95, {s95, s96.substr(95) + "\n", "x\n"}},
      {"94 characters and LF", s94 + "\nx\n", 95, {s94 + "\n", "x\n"}},
      {"95 characters and LF", s95 + "\nx\n", 95, {s95, "\n", "x\n"}},
      {"96 characters and LF", s96 + "\nx\n", 95, {s95, s96.substr(95) + "\n", "x\n"}},
      {"95 characters at the end of the file", s95, 95, {s95}},
      {"over-long line",
       s300 + "\r\n",
       95,
       {s300.substr(0, 95), s300.substr(95, 95), s300.substr(190, 95), s300.substr(285) + "\n"}},
      {"CR at the bound", "abc\r\nd", 3, {"abc", "\n", "d"}},
      {"CR LF within the bound", "ab\r\n", 3, {"ab\n"}},
      {"bound of one", "ab\r\n\n", 1, {"a", "b", "\n", "\n"}},
  };
  for (const piece_case& c : cases) {
    EXPECT_EQ(pieces_of(c.bytes, c.max_chars), c.want) << c.what;
  }
}

// The pieces of a text by the plain rules, one after the other.
std::vector<std::string> plain_pieces(std::string text, std::size_t max_chars) {
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> pieces;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t window = std::min(text.size() - pos, max_chars + 1);
    const std::size_t lf = text.substr(pos, window).find('\n');
    std::size_t len = std::min(window, max_chars);
    std::size_t consumed = len;
    std::string piece;
    if (lf != std::string::npos && lf > 0 && text[pos + lf - 1] == '\r') {
      piece = text.substr(pos, lf - 1) + "\n";
      consumed = lf + 1;
    } else {
      if (lf != std::string::npos && lf < max_chars) len = consumed = lf + 1;
      piece = text.substr(pos, len);
    }
    pieces.push_back(piece);
    pos += consumed;
  }
  return pieces;
}

// Random texts of several buffers' length, lines of every length around the
// reader's words and bounds, against the plain rules.
TEST(TextReader, PiecesOfRandomTexts) {
  seeded next{12345};
  for (int round = 0; round < 6; ++round) {
    std::string text;
    while (text.size() < 300000) {
      const std::size_t length = next(4) == 0 ? next(300) : next(100);
      for (std::size_t i = 0; i < length; ++i) text.push_back(next(20) == 0 ? '\r' : static_cast<char>('a' + next(26)));
      text += next(3) == 0 ? "\n" : "\r\n";
    }
    if (round == 5) text.insert(text.begin() + 250000, '\x1A');  // not (pos, "\x1A"): a false -Wrestrict of GCC 12
    for (std::size_t max_chars : {1u, 3u, 62u, 63u, 64u, 65u, 95u, 127u, 200u}) {
      EXPECT_EQ(pieces_of(text, max_chars), plain_pieces(text, max_chars))
          << "round " << round << ", bound " << max_chars;
    }
  }
}

// The texts the log scanner looks for.
constexpr std::array<std::string_view, 7> scanner_texts = {
    "wcUUCP Starting", "Export", "Import", "!!! End Of File", "Exported:", "Import Rate", "*** Imported"};

bool holds_any(std::string_view piece, std::span<const std::string_view> texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [piece](std::string_view text) { return piece.find(text) != std::string_view::npos; });
}

std::vector<std::string> holding(const std::vector<std::string>& pieces, std::span<const std::string_view> texts) {
  std::vector<std::string> found;
  std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(found),
               [texts](const std::string& piece) { return holds_any(piece, texts); });
  return found;
}

// The pieces of read_string, in order.
std::vector<std::string> strings_of(const std::string& path, std::size_t max_chars) {
  dos::text_reader reader;
  EXPECT_TRUE(reader.open(path));
  std::vector<std::string> pieces;
  while (const std::optional<std::string_view> piece = plain::read_string(reader, max_chars))
    pieces.emplace_back(*piece);
  return pieces;
}

// Whether `part` is `whole` with some of it left out, the rest in order.
bool within(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  auto from = whole.begin();
  for (const std::string& piece : part) {
    from = std::find(from, whole.end(), piece);
    if (from == whole.end()) return false;
    ++from;
  }
  return true;
}

// The pieces the reader hands over, with each maps and blocks; at each
// piece the set must find every text where find() does, from the places
// it was given.
std::vector<std::string> handed_of(const std::string& path, std::span<const std::string_view> texts,
                                   std::size_t max_chars, dos::map_code code = dos::map_code::fast,
                                   std::size_t block_bytes = dos::read_block) {
  const dos::opened_file file = dos::open_read(path);
  EXPECT_TRUE(file.fd.is_open()) << path;
  const dos::text_set set(texts);
  dos::piece_reader reader(file.fd.get(), set, max_chars, {}, code, block_bytes);
  std::vector<std::string> found;
  std::string_view piece;
  dos::piece_starts starts;
  while (reader.next(piece, starts)) {
    const dos::text_set::in_piece held(set, piece, starts);
    for (std::size_t t = 0; t < texts.size(); ++t) {
      EXPECT_EQ(held.first_of(t), piece.find(texts[t])) << testing::PrintToString(piece);
    }
    found.emplace_back(piece);
  }
  return found;
}

// The keys that the maps look for: a text's first byte when it is a
// capital or a sign, else its first two bytes, each once; every byte when
// a text is shorter or they are too many.
TEST(TextSet, Keys) {
  const struct {
    std::vector<std::string_view> texts;
    std::size_t keys;  // 0: every byte
  } cases[] = {
      {{scanner_texts.begin(), scanner_texts.end()}, 5},  // "E", "I", "!", "*" and "wc"
      {{"ab", "abc", "ba"}, 2},
      {{"Ab", "Ac", "A", "a"}, 0},
      {{"Ab", "Ac", "+b", "ab"}, 3},
      {{"Export", "I"}, 0},
      {{"Export", ""}, 0},
      {{}, 0},
      {{"aa", "ab", "ac", "ad", "ae", "af", "ag", "ah"}, 8},
      {{"aa", "ab", "ac", "ad", "ae", "af", "ag", "ah", "ai"}, 0},  // too many
  };
  for (const auto& c : cases) {
    const dos::text_set set(c.texts);
    EXPECT_EQ(set.keys().every ? 0 : set.keys().count, c.keys) << testing::PrintToString(c.texts);
  }
}

// Random texts, shorter and longer than a block, with CRs, zero bytes and
// the texts' bytes everywhere or seldom, the texts here and there, and
// lines of every length around the bounds, against read_string: every
// piece that holds a text is handed over, in order, the same with any
// maps and any blocks (those shorter than a piece too), and every piece
// when every byte is a place.
TEST(PieceReader, PiecesOfRandomTexts) {
  using namespace std::string_view_literals;
  seeded next{777};
  const std::vector<std::vector<std::string_view>> text_sets = {
      {scanner_texts.begin(), scanner_texts.end()},
      {"dE", "Ia"},
      {"I"},  // every piece
      {"Ub", "cd", "b\r"},
      {"abcd", "\r"},
      {"Import Rate: 3 per minute", "dE"},  // compared a word at a time, and the middle counts
      {},
  };
  std::vector<std::string_view> inserted = {scanner_texts.begin(), scanner_texts.end()};
  inserted.insert(inserted.end(),
                  {"dE", "Ia", "Ub", "cd", "abcd", "Import Rate: 3 per minute", "Import Rate: 9 per minute"});
  constexpr std::string_view dense("abcdEIU\r\0", 9);
  scratch_dir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{400000}}) {
    for (int round = 0; round < 2; ++round) {
      std::string text;
      while (text.size() < size) {
        const std::size_t length = next(4) == 0 ? next(300) : next(80);
        for (std::size_t i = 0; i < length; ++i) {
          if (round == 0) {
            text.push_back(dense[next(dense.size())]);
          } else {
            // The texts' bytes seldom, so that a long piece may hold its
            // only text beyond its 64th byte, or after a zero byte, unseen.
            const std::uint64_t r = next(200);
            text.push_back(r < 3 ? "EIU"[r] : r < 6 ? '\r' : r < 8 ? '\0' : "abcd "[r % 5]);
          }
          if (next(100) == 0) text += inserted[next(inserted.size())];
        }
        text += next(3) == 0 ? "\n" : "\r\n";
      }
      if (round == 1 && size > 0) text.insert(text.size() * 3 / 4, "\x1A");
      write_file(dir.file("t.txt"), text);
      for (const std::size_t max_chars : {1u, 3u, 63u, 64u, 65u, 95u, 127u}) {
        const std::vector<std::string> plain = strings_of(dir.file("t.txt"), max_chars);
        for (const auto& texts : text_sets) {
          const std::string what = "size " + std::to_string(size) + ", round " + std::to_string(round) + ", texts " +
                                   testing::PrintToString(texts) + ", bound " + std::to_string(max_chars);
          const std::vector<std::string> handed = handed_of(dir.file("t.txt"), texts, max_chars);
          for (const dos::map_code code : {dos::map_code::sse2, dos::map_code::plain}) {
            EXPECT_EQ(handed_of(dir.file("t.txt"), texts, max_chars, code), handed) << what;
          }
          for (const std::size_t block_bytes : {std::size_t{7}, std::size_t{200}}) {
            if (size > 5000) break;  // a read each few bytes: the short texts show it
            EXPECT_EQ(handed_of(dir.file("t.txt"), texts, max_chars, dos::map_code::fast, block_bytes), handed)
                << what << ", blocks of " << block_bytes;
          }
          if (dos::text_set(texts).keys().every) {
            EXPECT_EQ(handed, plain) << what;
          } else {
            EXPECT_TRUE(within(handed, plain)) << what;
          }
          EXPECT_EQ(holding(handed, texts), holding(plain, texts)) << what;
        }
      }
    }
  }
}

// Every byte a place: every piece is handed over, one that begins with a
// zero byte, of which nothing is seen, included.
TEST(PieceReader, EveryPlaceTakesEveryPiece) {
  using namespace std::string_literals;
  scratch_dir dir;
  write_file(dir.file("t.txt"), "a\r\n\0b\r\n\0\nc"s);
  const std::vector<std::string> all = {"a\n", "", "", "c"};
  ASSERT_EQ(strings_of(dir.file("t.txt"), 95), all);
  for (const std::vector<std::string_view>& texts :
       {std::vector<std::string_view>{""}, std::vector<std::string_view>{"Export", ""}}) {
    EXPECT_EQ(handed_of(dir.file("t.txt"), texts, 95), all) << testing::PrintToString(texts);
  }
}

// A Ctrl-Z inside a line ends the text there, though a line end follows
// in the same block.
TEST(PieceReader, CtrlZInsideALineEndsTheText) {
  scratch_dir dir;
  for (const std::string& text : {std::string("ab\x1A"
                                              "cd\r\n"),
                                  std::string("x\nEE\x1A"
                                              "EE\n")}) {
    write_file(dir.file("t.txt"), text);
    const std::vector<std::string> plain = strings_of(dir.file("t.txt"), 95);
    for (const std::vector<std::string_view>& texts :
         {std::vector<std::string_view>{}, std::vector<std::string_view>{"EE"}}) {
      const std::vector<std::string> handed = handed_of(dir.file("t.txt"), texts, 95);
      EXPECT_EQ(holding(handed, texts), holding(plain, texts)) << testing::PrintToString(text);
      if (texts.empty()) {
        EXPECT_EQ(handed, plain) << testing::PrintToString(text);
      }
    }
  }
}

// A file of several blocks: a piece, or a text's two first bytes, may
// cross a block's end, and the file may end at one.
TEST(PieceReader, BlocksKeepEveryPiece) {
  const std::vector<std::string_view> texts = {"EE"};
  const auto check = [&texts](const std::string& path, const std::string& what) {
    const std::vector<std::string> handed = handed_of(path, texts, 95);
    const std::vector<std::string> plain = strings_of(path, 95);
    EXPECT_TRUE(within(handed, plain)) << what;
    EXPECT_EQ(holding(handed, texts), holding(plain, texts)) << what;
  };
  scratch_dir dir;
  std::string text;
  for (std::size_t i = 0; text.size() < 5 * dos::read_block - 6; ++i) text += pattern(i % 120) + "EE\r\n";
  text.resize(5 * dos::read_block - 2);  // the last block ends with a CR LF
  text += "\r\n";
  write_file(dir.file("t.txt"), text);
  check(dir.file("t.txt"), "blocks");

  // A piece of 95 characters whose last is a CR ends a block, the LF begins
  // the next one: one line end all the same.  A text begins at a block's
  // last byte.
  for (std::size_t shift = 0; shift < 3; ++shift) {
    std::string seam =
        std::string(dos::read_block - 95 - shift - 1, 'a') + "\n" + std::string(94 + shift, 'E') + "\r\n";
    seam += std::string(dos::read_block - 2, 'b') + "\nE" + "E\n";
    write_file(dir.file("seam.txt"), seam);
    check(dir.file("seam.txt"), "shift " + std::to_string(shift));
  }
}

// A piece and where it begins in the file.
using placed_pieces = std::vector<std::pair<std::string, std::uint64_t>>;

// The texts of a range test: none, so every piece; or ones that stand
// everywhere.
const std::array<std::string_view, 2> range_texts = {"ab", "b\r"};

placed_pieces range_pieces(int fd, const dos::text_set& texts, dos::byte_range range, bool& text_ended) {
  dos::piece_reader reader(fd, texts, 95, range);
  placed_pieces found;
  std::string_view piece;
  while (reader.next(piece)) found.emplace_back(std::string(piece), reader.place_of(piece));
  EXPECT_EQ(reader.error(), 0);
  text_ended = reader.text_ended();
  return found;
}

// Ranges of any size, down to a byte, that meet: their pieces, and where
// they lie, are those of the whole file up to the text's end, whether a
// line crosses a range's end, a range holds no line start, a line runs
// through many ranges or a CR LF is split; one reader restarted for each
// range gives the same; with texts, so that the pieces around their
// places are cut, the same as when the whole file is read.
TEST(PieceReader, RangesShareOutTheLines) {
  seeded next{4242};
  scratch_dir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3000}, std::size_t{300000}}) {
    for (int round = 0; round < 3; ++round) {
      std::string text;
      while (text.size() < size) {
        // Round 2: a line through most of the file, as a hole left by a crash.
        const std::size_t length = round == 2 && text.empty() ? size * 3 / 4 : next(4) == 0 ? next(300) : next(80);
        for (std::size_t i = 0; i < length; ++i) text.push_back("ab\r\0 "[next(5)]);
        text += next(3) == 0 ? "\n" : "\r\n";
      }
      text.resize(size);
      if (round == 1 && size > 2) text.insert(text.size() * 2 / 3, 1, dos::ctrlz);
      write_file(dir.file("t.txt"), text);
      const dos::opened_file file = dos::open_read(dir.file("t.txt"));
      ASSERT_TRUE(file.fd.is_open());
      for (const dos::text_set& texts :
           {dos::text_set(std::span<const std::string_view>{}), dos::text_set(range_texts)}) {
        bool ended = false;
        const placed_pieces whole = range_pieces(file.fd.get(), texts, {}, ended);
        EXPECT_TRUE(ended);
        const std::vector<std::uint64_t> chunks = {1, 2, 3, 7, 95, 96, 1000, dos::read_block - 1, dos::read_block + 1};
        for (std::size_t c = 0; c < chunks.size(); ++c) {
          const std::uint64_t chunk = chunks[c];
          if (size / chunk > 20000) continue;  // enough of them
          placed_pieces joined;
          placed_pieces restarted;
          // The restarted reader in blocks shorter than a piece too.
          const std::size_t block_bytes = c % 3 == 0 ? dos::read_block : size <= 3000 ? 7 : 200;
          dos::piece_reader again(file.fd.get(), texts, 95, {}, dos::map_code::fast, block_bytes);
          ended = false;
          const std::uint64_t count = std::max<std::uint64_t>((size + chunk - 1) / chunk, 1);
          for (std::uint64_t k = 0; k < count && !ended; ++k) {
            const dos::byte_range range{k * chunk, k + 1 == count ? dos::byte_range::to_end : (k + 1) * chunk};
            const placed_pieces part = range_pieces(file.fd.get(), texts, range, ended);
            joined.insert(joined.end(), part.begin(), part.end());
            again.restart(range);
            std::string_view piece;
            while (again.next(piece)) restarted.emplace_back(std::string(piece), again.place_of(piece));
          }
          const std::string what = "size " + std::to_string(size) + ", round " + std::to_string(round) + ", chunk " +
                                   std::to_string(chunk) + ", blocks of " + std::to_string(block_bytes) +
                                   (texts.keys().every ? "" : ", texts");
          EXPECT_TRUE(ended) << what;
          EXPECT_EQ(joined, whole) << what;
          EXPECT_EQ(restarted, whole) << what;
        }
      }
    }
  }
}

// A CR LF whose two bytes come in different reads is still one line end.
TEST(TextReader, CrLfAcrossReads) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a socket pair that keeps each write a read of its own";
#else
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  // Each message comes in a read of its own.
  for (const std::string message : {"abc\r", "\ndef\r", "\n", "\r", "x\n", "123456789\r", "\n", "12345678\r", "\n"}) {
    ASSERT_EQ(::write(ends[1], message.data(), message.size()), static_cast<ssize_t>(message.size()));
  }
  ::close(ends[1]);
  dos::text_reader reader;
  reader.attach(ends[0]);
  EXPECT_EQ(all_pieces(reader, 9),
            (std::vector<std::string>{"abc\n", "def\n", "\rx\n", "123456789", "\n", "12345678\n"}));
  ::close(ends[0]);
#endif
}

// A CR LF at and around the end of the reader's first block of a file.
TEST(TextReader, CrLfAcrossBufferBoundary) {
  scratch_dir dir;
  const std::string path = dir.file("big.txt");
  std::vector<std::size_t> offsets;
  // The end of the first read, and the end of the second, which comes
  // less than a piece's window before two buffers' length: the uncut rest
  // of the first read moves to the buffer's start.
  for (std::size_t k = dos::text_block - 4; k < dos::text_block + 4; ++k) offsets.push_back(k);
  for (std::size_t k = 2 * dos::text_block - 100; k < 2 * dos::text_block + 4; ++k) offsets.push_back(k);
  for (std::size_t cr_at : offsets) {
    std::string text;
    for (std::size_t i = 0; i < cr_at; ++i) text.push_back(i % 81 == 80 ? '\n' : static_cast<char>('a' + i % 26));
    write_file(path, text + "\r\ntail\r\n");
    dos::text_reader reader;
    ASSERT_TRUE(reader.open(path));
    std::string joined;
    for (const std::string& piece : all_pieces(reader, 95)) {
      EXPECT_LE(piece.size(), 95u);
      joined += piece;
    }
    EXPECT_EQ(joined, text + "\ntail\n") << "CR at offset " << cr_at;
  }
}

TEST(TextReader, ReadLine) {
  const std::string long_line = pattern(1 << 20);
  const std::string chunk = pattern(4096), chunkless = pattern(4095);
  scratch_dir dir;
  write_file(dir.file("t.txt"), "a\r\nb\n\r\n" + long_line + "\r\n" + chunk + "\r\n" + chunkless + "\r\nlast");
  dos::text_reader reader;
  ASSERT_TRUE(reader.open(dir.file("t.txt")));
  std::string line;
  for (const std::string& want :
       {std::string("a"), std::string("b"), std::string(), long_line, chunk, chunkless, std::string("last")}) {
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, want);
  }
  EXPECT_FALSE(reader.read_line(line));
  EXPECT_EQ(line, "");

  write_file(dir.file("z.txt"), "x\x1Ay\n");
  ASSERT_TRUE(reader.open(dir.file("z.txt")));
  EXPECT_TRUE(reader.read_line(line));
  EXPECT_EQ(line, "x");
  EXPECT_FALSE(reader.read_line(line));
}

TEST(TextReader, SkipLine) {
  scratch_dir dir;
  write_file(dir.file("t.txt"), pattern(200000) + "\r\nnext\r\nab\r\n\nend");
  dos::text_reader reader;
  ASSERT_TRUE(reader.open(dir.file("t.txt")));
  EXPECT_EQ(reader.read_piece(5), "ABCDE");
  reader.skip_line();  // the rest of a long line
  EXPECT_EQ(reader.read_piece(95), "next\n");
  EXPECT_EQ(reader.read_piece(2), "ab");
  reader.skip_line();  // only the line end is left of it
  EXPECT_EQ(reader.read_piece(95), "\n");
  reader.skip_line();  // a whole line without a line end
  EXPECT_EQ(reader.read_piece(95), "");
  reader.skip_line();  // at the end: nothing happens
  EXPECT_EQ(reader.read_piece(95), "");
}

// Terminated texts: a zero byte ends what is seen of a piece, also when it
// lies far ahead or beyond a refill of the buffer.
TEST(TextReader, StringsEndAtAZeroByte) {
  using namespace std::string_literals;
  scratch_dir dir;
  const std::string far = pattern(300000);
  write_file(dir.file("t.txt"), "ab\0cd\r\n\0x\nplain\n"s + far + "\n" + "q\0"s + "\0r\n"s + "end");
  dos::text_reader reader;
  ASSERT_TRUE(reader.open(dir.file("t.txt")));
  EXPECT_EQ(plain::read_string(reader, 95), "ab");
  EXPECT_EQ(plain::read_string(reader, 95), "");  // a piece, not the end of the text
  EXPECT_EQ(plain::read_string(reader, 95), "plain\n");
  std::size_t long_line = 0;
  for (std::optional<std::string_view> p = plain::read_string(reader, 95); p && p->back() != '\n';
       p = plain::read_string(reader, 95)) {
    long_line += p->size();
  }
  EXPECT_EQ(long_line, far.size() - far.size() % 95);
  EXPECT_EQ(plain::read_string(reader, 95), "q");
  EXPECT_EQ(plain::read_string(reader, 95), "end");
  EXPECT_EQ(plain::read_string(reader, 95), std::nullopt);

  // A zero byte passed over by skip_line() does not cut a piece that begins
  // where the next read puts the buffer's start, nor hide the next one.
  std::string skipped = "\0"s + std::string(4048, 'y') + "\n";
  skipped += std::string(dos::text_block - 60 - skipped.size(), 'x') + "\n" + std::string(200, 'h') + "\nhel\0lo\n"s;
  write_file(dir.file("z.txt"), skipped);
  ASSERT_TRUE(reader.open(dir.file("z.txt")));
  reader.skip_line();
  reader.skip_line();
  EXPECT_EQ(plain::read_string(reader, 95), std::string(95, 'h'));
  reader.skip_line();
  EXPECT_EQ(plain::read_string(reader, 95), "hel");
}

TEST(TextReader, RefusesDirectoriesAndMissingFiles) {
  scratch_dir dir;
  dos::text_reader reader;
  EXPECT_FALSE(reader.open(dir.path()));
  EXPECT_FALSE(reader.open(dir.file("absent.txt")));
  EXPECT_EQ(reader.read_piece(95), "");
  dos::binary_file binary;
  EXPECT_FALSE(binary.open(dir.path()));
  const dos::opened_file opened = dos::open_read(dir.path());
  EXPECT_FALSE(opened.fd.is_open());
  EXPECT_EQ(opened.error, EISDIR);
}

TEST(LittleEndian, Fields) {
  const std::array<unsigned char, 4> a{0x34, 0x12, 0xFF, 0x80};
  EXPECT_EQ(dos::get_le16(a), 0x1234u);
  EXPECT_EQ(dos::get_le16(std::span(a).subspan(2)), 0x80FFu);
  EXPECT_EQ(dos::get_le32(a), 0x80FF1234u);
  for (std::uint32_t value : {0u, 0x0A0D1A0Du, 0x80000000u, 0xFFFFFFFFu, 0x12345678u}) {
    std::array<unsigned char, 4> bytes{};
    dos::put_le32(value, bytes);
    EXPECT_EQ(unsigned{bytes[0]}, value & 0xFF);
    EXPECT_EQ(unsigned{bytes[3]}, value >> 24);
    EXPECT_EQ(dos::get_le32(bytes), value);
  }
}

TEST(BinaryFile, LengthAndReads) {
  scratch_dir dir;
  write_file(dir.file("b.dat"), std::string("\x00\x01\x02\x1A\r\n\x06", 7));
  dos::binary_file file;
  ASSERT_TRUE(file.open(dir.file("b.dat")));
  EXPECT_EQ(file.length(), 7u);
  std::array<unsigned char, 4> out{};
  EXPECT_EQ(file.read_at(3, out), 4u);
  EXPECT_EQ(out, (std::array<unsigned char, 4>{0x1A, '\r', '\n', 0x06}));
  EXPECT_EQ(file.read_at(5, out), 2u);
  EXPECT_EQ(file.read_at(7, out), 0u);
  EXPECT_EQ(file.read_at(1u << 31, out), 0u);
  dos::binary_file closed;
  EXPECT_EQ(closed.length(), 0u);
  EXPECT_EQ(closed.read_at(0, out), 0u);
}

// Linux knows "/" alone; Windows takes both, and a path keeps the kind
// the sysop typed first, so that it shows in one kind.
TEST(Paths, HostPath) {
#ifdef _WIN32
  EXPECT_EQ(dos::host_path("bbs\\confdesc.dat"), "bbs\\confdesc.dat");
  EXPECT_EQ(dos::host_path("C:\\WCUUCP/WCUUCP.LOG"), "C:\\WCUUCP\\WCUUCP.LOG");
  EXPECT_EQ(dos::host_path("a/b\\c\\\\d"), "a/b/c//d");
  EXPECT_EQ(dos::host_path("\\confdesc.dat"), "\\confdesc.dat");
#else
  EXPECT_EQ(dos::host_path("bbs\\confdesc.dat"), "bbs/confdesc.dat");
  EXPECT_EQ(dos::host_path("C:\\WCUUCP/WCUUCP.LOG"), "C:/WCUUCP/WCUUCP.LOG");
  EXPECT_EQ(dos::host_path("a/b\\c\\\\d"), "a/b/c//d");
  EXPECT_EQ(dos::host_path("\\confdesc.dat"), "/confdesc.dat");
#endif
  EXPECT_EQ(dos::host_path(""), "");
}

TEST(Paths, FindPathCaseBlind) {
#ifdef _WIN32
  GTEST_SKIP() << "needs names that differ in case alone, one name to a Windows file system";
#endif
  scratch_dir dir;
  const std::string d = dir.path();
  write_file(dir.file("CONFDESC.DAT"), "x");
  write_file(dir.file("Newsgrps.dat"), "x");
  write_file(dir.file("NEWSGRPS.DAT"), "x");
  write_file(dir.file("newsgrps.DAT"), "x");
  write_file(dir.file("conftaly.cfg"), "x");
  write_file(dir.file("CONFTALY.CFG"), "x");
  test_support::make_dir(dir.file("Sub"));
  write_file(dir.file("Sub/x.dat"), "x");
  const struct {
    std::string asked;
    std::string want;
  } cases[] = {
      {d + "\\confdesc.dat", d + "/CONFDESC.DAT"}, {d + "/Confdesc.Dat", d + "/CONFDESC.DAT"},
      {d + "\\newsgrps.dat", d + "/NEWSGRPS.DAT"},  // the lowest in byte order of three
      {d + "\\conftaly.cfg", d + "/conftaly.cfg"},  // the exact spelling wins
      {d + "\\CONFTALY.CFG", d + "/CONFTALY.CFG"}, {d + "\\wcuucp.log", d + "/wcuucp.log"},  // none: the name as asked
      {d + "\\confdesc.da", d + "/confdesc.da"},  // a shorter name is another name
      {d + "\\sub\\x.dat", d + "/sub/x.dat"},     // only the last component is case-blind
      {d + "\\Sub\\X.DAT", d + "/Sub/x.dat"},      {d + "\\", d + "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::find_path(c.asked), c.want) << c.asked;

  unit_support::in_scratch here;
  write_file("WCUUCP.LOG", "x");
  EXPECT_EQ(dos::find_path("wcuucp.log"), "WCUUCP.LOG");
}

TEST(CodePage, Cp437AsUtf8) {
  EXPECT_EQ(cp437_to_utf8("Plain, \x01 text"), "Plain, \x01 text");
  EXPECT_EQ(cp437_to_utf8("\x81"
                          "ber \xB3 \xE1 \x9E \xFF"),
            "\xC3\xBC"
            "ber \xE2\x94\x82 \xC3\x9F \xE2\x82\xA7 \xC2\xA0");
  EXPECT_EQ(cp437_to_utf8(""), "");
}

TEST(Paths, Exists) {
  scratch_dir dir;
  write_file(dir.file("f"), "");
  EXPECT_TRUE(dos::exists(dir.path()));
  EXPECT_TRUE(dos::exists(dir.path() + "\\f"));
#ifndef _WIN32
  EXPECT_FALSE(dos::exists(dir.path() + "\\F"));  // a Windows file system's names are case-blind
#endif
  EXPECT_FALSE(dos::exists(dir.path() + "\\g"));
  EXPECT_FALSE(dos::exists(""));
  std::string with_zero = dir.path() + "\\f";
  with_zero.push_back('\0');
  with_zero += "x";
  EXPECT_FALSE(dos::exists(with_zero));
}

TEST(TextWriter, CrLfAndLargeFiles) {
  scratch_dir dir;
  dos::text_writer w;
  ASSERT_TRUE(w.create(dir.file("t.txt")));
  w.write("a\nb\n");
  w.write("");
  w.write("c\r");
  EXPECT_TRUE(w.finish());
  EXPECT_EQ(read_file(dir.file("t.txt")), "a\r\nb\r\nc\r");

  // More than the writer's buffer, into an existing longer file.
  std::string text;
  while (text.size() < 300000) text += pattern(70) + "\n";
  write_file(dir.file("t.txt"), std::string(700000, 'z'));
  dos::text_writer big;
  ASSERT_TRUE(big.create(dir.file("t.txt")));
  for (std::size_t at = 0; at < text.size(); at += 71) big.write(std::string_view(text).substr(at, 71));
  EXPECT_TRUE(big.finish());
  EXPECT_EQ(read_file(dir.file("t.txt")), test_support::crlf(text));
}

TEST(TextWriter, WritesAnExistingCaseVariant) {
  scratch_dir dir;
  write_file(dir.file("CONFTALY.CFG"), "old");
  dos::text_writer w;
  ASSERT_TRUE(w.create(dir.file("conftaly.cfg")));
  w.write("new\n");
  EXPECT_TRUE(w.finish());
  EXPECT_EQ(read_file(dir.file("CONFTALY.CFG")), "new\r\n");
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"CONFTALY.CFG"});
}

TEST(TextWriter, CreateFailsInMissingDirectory) {
  scratch_dir dir;
  dos::text_writer w;
  EXPECT_FALSE(w.create(dir.file("no/t.txt")));
  w.write("x\n");
  EXPECT_FALSE(w.finish());
}

TEST(TextWriter, ReplacementKeepsOldFileUntilComplete) {
  scratch_dir dir;
  write_file(dir.file("CONFTALY.DIR"), "old\r\n");
  {
    dos::text_writer w;
    ASSERT_TRUE(w.create(dir.file("conftaly.dir")));
    w.write("bbs\ngw\n");
    EXPECT_EQ(read_file(dir.file("CONFTALY.DIR")), "old\r\n");
    EXPECT_TRUE(w.finish());
  }
  EXPECT_EQ(read_file(dir.file("CONFTALY.DIR")), "bbs\r\ngw\r\n");
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"CONFTALY.DIR"});

  {
    dos::text_writer abandoned;
    ASSERT_TRUE(abandoned.create(dir.file("CONFTALY.DIR")));
    abandoned.write("never\n");
  }
  EXPECT_EQ(read_file(dir.file("CONFTALY.DIR")), "bbs\r\ngw\r\n");
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"CONFTALY.DIR"});
}

// What could not have been written in place is not replaced: a read-only
// file, a directory, a FIFO.  A link keeps pointing where it did, and the
// new file keeps the old one's permissions.
TEST(Replacement, RefusesWhatCannotBeWrittenAndKeepsLinksAndModes) {
#ifdef _WIN32
  GTEST_SKIP() << "needs POSIX modes, a FIFO and a symbolic link";
#else
  scratch_dir dir;
  const auto replaced = [](const std::string& path) {
    dos::replacement file;
    const bool done = file.create(path) && file.write("new") && file.seal() && file.commit();
    return done ? std::optional<int>() : std::optional<int>(file.failure()->error);
  };
  write_file(dir.file("kept"), "old", 0640);
  EXPECT_EQ(replaced(dir.file("kept")), std::nullopt);
  EXPECT_EQ(read_file(dir.file("kept")), "new");
  EXPECT_EQ(std::filesystem::status(dir.file("kept")).permissions(), std::filesystem::perms::owner_read |
                                                                         std::filesystem::perms::owner_write |
                                                                         std::filesystem::perms::group_read);

  test_support::make_dir(dir.file("elsewhere"));
  write_file(dir.file("elsewhere/target"), "old");
  std::filesystem::create_symlink("elsewhere/target", dir.file("link"));
  EXPECT_EQ(replaced(dir.file("link")), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(read_file(dir.file("elsewhere/target")), "new");

  test_support::make_dir(dir.file("folder"));
  EXPECT_EQ(replaced(dir.file("folder")), EISDIR);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  EXPECT_EQ(replaced(dir.file("fifo")), dos::not_regular);
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
  // Root may write any file: only for others does the mode bind.
  write_file(dir.file("readonly"), "old", 0444);
  if (::geteuid() != 0) {
    EXPECT_EQ(replaced(dir.file("readonly")), EACCES);
    EXPECT_EQ(read_file(dir.file("readonly")), "old");
  }
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"elsewhere", "fifo", "folder", "kept", "link", "readonly"}));
#endif
}

// Where no scratch file can be made beside the file (here a directory of
// its name, which no run may remove), the file is written in place: left
// as it was until commit(), then rewritten and cut to its new length; an
// abandoned one is left as it was.
TEST(Replacement, WritesInPlaceWhereNoScratchFileCanBeMade) {
  scratch_dir dir;
  const std::string path = dir.file("conftaly.his");
  write_file(path, "old and longer");
  test_support::make_dir(dir.file("conftaly.his.new"));
  write_file(dir.file("conftaly.his.new/held"), "");
  {
    dos::replacement abandoned;
    ASSERT_TRUE(abandoned.create(path));
    ASSERT_TRUE(abandoned.write("never") && abandoned.seal());
  }
  EXPECT_EQ(read_file(path), "old and longer");
  dos::replacement file;
  ASSERT_TRUE(file.create(path));
  ASSERT_TRUE(file.write("new") && file.write("er") && file.seal());
  EXPECT_EQ(read_file(path), "old and longer") << "written before the commit";
  EXPECT_TRUE(file.commit());
  EXPECT_EQ(read_file(path), "newer");
  EXPECT_EQ(file.failure(), std::nullopt);
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"conftaly.his", "conftaly.his.new"}));

  // A file that is not there yet cannot be written in place: the
  // scratch file's failure is told.
  test_support::make_dir(dir.file("absent.new"));
  write_file(dir.file("absent.new/held"), "");
  dos::replacement missing;
  EXPECT_FALSE(missing.create(dir.file("absent")));
  ASSERT_TRUE(missing.failure());
  EXPECT_EQ(missing.failure()->path, dos::host_path(dir.file("absent.new")));
}

// A write that fails part-way (here: past a file-size limit, set in a child
// so that it binds nothing else) shows in finish(), and leaves the old file
// as it was.
TEST(TextWriter, FailedWriteIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and a file-size limit (RLIMIT_FSIZE)";
#else
  {
    scratch_dir dir;
    const std::string path = dir.file("conftaly.dir");
    write_file(path, "old\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1000, 1000};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
      dos::text_writer w;
      if (!w.create(path)) ::_exit(2);
      w.write(std::string(200000, 'x') + "\n");
      ::_exit(w.finish() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(path), "old\r\n");
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"conftaly.dir"});
  }
#endif
}

}  // namespace
