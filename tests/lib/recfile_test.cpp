// Record files, byte swapping, parameter codes and stacov lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/glf.hpp"
#include "lib/record.hpp"
#include "lib/recfile.hpp"
#include "lib/stacov.hpp"
#include "tests/support/capture.hpp"

namespace {

namespace fs = std::filesystem;

// Owns one scratch directory for the length of a test: the constructor makes it, the destructor
// removes it with whatever the test wrote there. A test must therefore declare it before it opens
// files in it, and paths from path() are of no use once the object has gone out of scope.
class ScratchDir {
 public:
  ScratchDir() {
    // The process id keeps test programs that run side by side apart. Within one process the name
    // is the same each time, so two live objects would share the directory and the first
    // destructor would empty it under the other.
    dir_ = fs::temp_directory_path() / ("recfile_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~ScratchDir() { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// A file of `words` 4-byte words numbered 1, 2, 3, ...
void write_words(const std::string& path, int words) {
  std::ofstream os(path, std::ios::binary);
  // Each word holds its own 1-based position in host byte order, so a value read back tells where
  // it came from: with 128-word records, record r begins with 128 * (r - 1) + 1, which is 129 for
  // record 2.
  for (std::int32_t i = 1; i <= words; ++i) os.write(reinterpret_cast<const char*>(&i), 4);
}

TEST(ByteSwap, ReversesTheBytes) {
  struct Case {
    std::vector<unsigned char> in;
    int n;
    std::vector<unsigned char> out;
  };
  // The count n limits what is touched: counts of 0 and 1 leave the bytes as they are, and 2 of 5
  // bytes turns 1 2 3 4 5 into 2 1 3 4 5. An odd count keeps its middle byte in place.
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8}, 8, {8, 7, 6, 5, 4, 3, 2, 1}},
      {{1, 2, 3, 4}, 4, {4, 3, 2, 1}},
      {{1, 2, 3}, 3, {3, 2, 1}},
      {{1, 2}, 1, {1, 2}},
      {{1, 2}, 0, {1, 2}},
      {{1, 2, 3, 4, 5}, 2, {2, 1, 3, 4, 5}},
  };
  // The case is copied because byte_swap works in place and the table is const.
  for (auto c : cases) {
    klib::byte_swap(c.in.data(), c.n);
    EXPECT_EQ(c.in, c.out) << c.n;
  }
  // A double written in the other order reads back after one swap.
  double v = 2453470.75, w = v;
  klib::byte_swap(&w, 8);
  EXPECT_NE(w, v);
  klib::byte_swap(&w, 8);
  EXPECT_EQ(w, v);
}

TEST(DecodeCode, SplitsTypeAndIndex) {
  struct Case {
    int code, low, high;
  };
  // The low part is the code modulo 256 and the high part the quotient, after codes of zero or
  // below are raised by 65536: -65529 becomes 7, giving 7 and 0, while 0 becomes 65536, giving 0
  // and 256. An element code is taken apart twice: 131891 gives 51 and 515, then 515 gives 3 and
  // 2.
  const Case cases[] = {
      {-65529, 7, 0},            // raised by 65536 first
      {1031, 7, 4},              // site X of file site 4
      {0, 0, 256},               // 65536
      {255, 255, 0},
      {256 * (256 * 2 + 3) + 51, 51, 256 * 2 + 3},  // a satellite element code
      {256 * 2 + 3, 3, 2},       // and its index: element 3 of satellite 2
  };
  for (const auto& c : cases) {
    // Starting from -1, a value that is in no expected pair, shows that both outputs are written,
    // also where the right answer is 0.
    int low = -1, high = -1;
    klib::decode_code(c.code, low, high);
    EXPECT_EQ(low, c.low) << c.code;
    EXPECT_EQ(high, c.high) << c.code;
  }
}

TEST(GlobalFileStream, SolutionStartAndElements) {
  struct Case {
    int n, record, place;
  };
  // n = 9: 81 values of the matrix, the solution at record 16 + 1, place 18.
  const Case cases[] = {{9, 17, 18}, {8, 17, 1}, {1, 16, 2}, {24, 25, 1}, {100, 16 + 156, 17}};
  for (const auto& c : cases) {
    const klib::GlfStreamPlace p = klib::glf_solution_start(16, c.n);
    EXPECT_EQ(p.record, c.record) << c.n;
    EXPECT_EQ(p.place, c.place) << c.n;
  }
  int r = 0, col = 0;
  // Stream elements run down the columns, counted from 1: element k of an n-row matrix lies in row
  // (k - 1) % n + 1 and column (k - 1) / n + 1. With n = 9, element 10 is therefore row 1 of
  // column 2, not row 2 of column 1.
  klib::glf_stream_element(1, 9, r, col);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(col, 1);
  klib::glf_stream_element(10, 9, r, col);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(col, 2);
  klib::glf_stream_element(81, 9, r, col);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(col, 9);
}

TEST(SwapHead, SwapsWhatWasRead) {
  std::vector<std::int32_t> h(128);
  for (int k = 1; k <= 128; ++k) h[static_cast<std::size_t>(k - 1)] = k;
  double jd = 2453470.75;
  // Index 66 is word 67, the start of the second double when the doubles begin at word 65. The
  // bytes are copied with memcpy because the storage is an array of 32-bit integers.
  std::memcpy(&h[66], &jd, 8);
  std::vector<std::int32_t> s = h;
  // Builds the header as a machine of the other byte order would have written it, first taking
  // every word as a 4-byte integer.
  for (auto& x : s) klib::byte_swap(&x, 4);
  double js = jd;
  klib::byte_swap(&js, 8);
  // This must come after the loop: swapping 8 bytes also exchanges the two words of the double,
  // which two 4-byte swaps would not do, so words 67 and 68 are overwritten with the proper image.
  std::memcpy(&s[66], &js, 8);
  klib::swap_head(s);  // 128 words: integers up to word 128, doubles 65-122
  EXPECT_EQ(s[1], 2);
  EXPECT_EQ(s[15], 16);
  EXPECT_EQ(s[34], 35);
  double back = 0.0;
  std::memcpy(&back, &s[66], 8);
  EXPECT_EQ(back, jd);
  EXPECT_EQ(s[127], 128);
  // Words 17-33 are not swapped.
  std::int32_t w17 = 17;
  klib::byte_swap(&w17, 4);
  EXPECT_EQ(s[16], w17);
}

TEST(RecordFile, DescriptorsAndUnits) {
  ScratchDir d;
  const std::string f = d.path("a.bin");
  write_words(f, 512);
  klib::RecordUnits units;
  struct Case {
    std::string descriptor;
    int status, recl, type;
  };
  // The descriptor is the file name, two fields these cases do not look at, the type and the
  // record length in words, parted by colons. A field counts once a colon closes it: ':2:32:'
  // gives length 32, ':2:32' leaves it 0. With the name alone, the file opens as type 1 with
  // 128-word records, and blanks after the name are dropped.
  const Case cases[] = {
      {f, 0, 128, 1},
      {f + "   ", 0, 128, 1},
      {f + ":x:y:2:32:", 0, 32, 2},
      {f + ":x:y:2:32", 0, 0, 2},
      {f + ":x:y:q:", klib::rec_bad_type, 0, 0},
      {f + ":x:y:2:q:", klib::rec_bad_length, 0, 0},
      {f + ":x:y:3:", 0, 0, 3},
  };
  for (const auto& c : cases) {
    klib::Fcb fcb;
    const int st = klib::fmpopen(units, fcb, c.descriptor, "ro");
    EXPECT_EQ(st, c.status) << c.descriptor;
    if (st != 0) {
      // After a failed open the unit slot is 0, so the block does not pass for an open file, and
      // there is nothing to close.
      EXPECT_EQ(fcb(1), 0);
      continue;
    }
    EXPECT_EQ(fcb(2), c.recl) << c.descriptor;
    EXPECT_EQ(fcb(5), c.type) << c.descriptor;
    EXPECT_EQ(fcb(4), 1);
    // Slot 3 holds the number of the last record read, 0 right after opening; a read that asks for
    // record 0 goes on from it.
    EXPECT_EQ(fcb(3), 0);
    klib::fmpclose(units, fcb);
  }
  // A descriptor beginning with a colon is the file name as a whole.
  {
    klib::Fcb fcb;
    // System failures come back as the negated errno. The leading colon does not end an empty name
    // here; the colon and the path together name a file that does not exist.
    EXPECT_EQ(klib::fmpopen(units, fcb, ":" + f, "ro"), -ENOENT);
  }
  // A missing file with "o": a negative status, the unit handed out again.
  {
    klib::RecordUnits u;
    klib::Fcb fcb;
    EXPECT_LT(klib::fmpopen(u, fcb, d.path("none.bin"), "ro"), 0);
    EXPECT_EQ(u.next_unit(), 70);
    // "c" without "o" refuses an existing file.
    EXPECT_EQ(klib::fmpopen(u, fcb, f, "rc"), -EEXIST);
  }
  // Units: 70 first, the thirty-first 70 again; a given unit is kept.
  {
    klib::RecordUnits u;
    std::vector<int> got;
    // The units run from 70 to 99, thirty in all, so the loop makes one open more than there are
    // numbers and sees the count wrap. No fmpclose stands between the opens: the wrap does not
    // depend on a unit being given back.
    for (int i = 0; i < 31; ++i) {
      klib::Fcb fcb;
      ASSERT_EQ(klib::fmpopen(u, fcb, f, "ro"), 0);
      got.push_back(fcb(1));
    }
    EXPECT_EQ(got.front(), 70);
    EXPECT_EQ(got[29], 99);
    EXPECT_EQ(got[30], 70);
    klib::Fcb fcb;
    // A unit number set before the open is used as it is and must not advance the counter, which
    // is why the next free unit is noted first and compared afterwards.
    fcb(1) = 75;
    const int next = u.next_unit();
    ASSERT_EQ(klib::fmpopen(u, fcb, f, "ro"), 0);
    EXPECT_EQ(fcb(1), 75);
    EXPECT_EQ(u.next_unit(), next);
  }
}

TEST(RecordFile, Reading) {
  ScratchDir d;
  const std::string f = d.path("a.bin");
  write_words(f, 4 * 128 + 10);  // four records and a short fifth
  klib::RecordUnits units;
  klib::Fcb fcb;
  ASSERT_EQ(klib::fmpopen(units, fcb, f, "ro"), 0);
  // Holds three whole records, the most that is read at once below: reads of a fixed-length file
  // are rounded up to whole records, so a buffer must have room for the rounded size, not just for
  // the words asked for.
  std::vector<std::int32_t> buf(3 * 128);
  int got = 0;
  // Record 0 after opening reads record 1.
  EXPECT_EQ(klib::readd(units, fcb, buf, 128, got, 0), 0);
  EXPECT_EQ(got, 128);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(fcb(3), 1);
  // 300 words: three whole records.
  EXPECT_EQ(klib::readd(units, fcb, buf, 300, got, 2), 0);
  // Asking for 300 words from record 2 takes records 2 to 4, which are words 129 to 512. The last
  // of these lands in buf[383], and slot 3 moves to 4.
  EXPECT_EQ(buf[0], 129);
  EXPECT_EQ(buf[383], 512);
  EXPECT_EQ(fcb(3), 4);
  // The short last record.
  EXPECT_EQ(klib::readd(units, fcb, buf, 128, got, 0), klib::rec_short);
  EXPECT_EQ(buf[9], 522);
  // The fifth record has 10 words, 513 to 522. buf[10] still held 139 from the read before, so the
  // 0 shows that the rest of a short record is cleared rather than left with old data.
  EXPECT_EQ(buf[10], 0);
  EXPECT_EQ(fcb(3), 5);
  // Past the end.
  EXPECT_EQ(klib::readd(units, fcb, buf, 128, got, 6), klib::rec_eof);
  EXPECT_EQ(got, 0);
  // A read past the end does not move the position: record 5 is still the last one read.
  EXPECT_EQ(fcb(3), 5);
  // A buffer too small for the whole records asked for.
  std::vector<std::int32_t> small(100);
  // 100 words round up to one record of 128, which the buffer of 100 cannot take; the read must
  // refuse rather than write beyond it.
  EXPECT_LT(klib::readd(units, fcb, small, 100, got, 1), 0);
  EXPECT_EQ(klib::fmpclose(units, fcb), 0);
  // A closed unit and a block that was never opened.
  EXPECT_EQ(klib::readd(units, fcb, buf, 128, got, 1), klib::rec_not_open);
  klib::Fcb none;
  EXPECT_EQ(klib::readd(units, none, buf, 128, got, 1), klib::rec_not_open);
  EXPECT_EQ(got, 0);
  // A type-2 file without a record length does not divide by zero.
  klib::Fcb t2;
  // The type field is closed but no length follows, so the open succeeds with record length 0, and
  // it is the read, which counts in whole records, that has to refuse.
  ASSERT_EQ(klib::fmpopen(units, t2, f + ":x:y:2:", "ro"), 0);
  EXPECT_LT(klib::readd(units, t2, buf, 10, got, 1), 0);
  klib::fmpclose(units, t2);
}

TEST(RecordFile, SequentialRecords) {
  ScratchDir d;
  const std::string f = d.path("s.bin");
  {
    std::ofstream os(f, std::ios::binary);
    // Writes one record as a Fortran unformatted sequential file has it: the length in bytes, the
    // data, and the length again. Three words give 12, the 12 bytes, 12.
    auto rec = [&](std::vector<std::int32_t> w) {
      const std::int32_t n = static_cast<std::int32_t>(4 * w.size());
      os.write(reinterpret_cast<const char*>(&n), 4);
      os.write(reinterpret_cast<const char*>(w.data()), n);
      os.write(reinterpret_cast<const char*>(&n), 4);
    };
    rec({1, 2, 3});
    rec({4, 5, 6, 7, 8});
  }
  klib::RecordUnits units;
  klib::Fcb fcb;
  ASSERT_EQ(klib::fmpopen(units, fcb, f + ":a:b:3:", "r"), 0);
  std::vector<std::int32_t> buf(8);
  int got = 0;
  // In a type-3 file the records have their own lengths. The first has 3 words for the 4 asked, so
  // the read is short but delivers them; the second has 5, so the read succeeds with 4 and skips
  // the fifth, as the end of file on the third read shows.
  EXPECT_EQ(klib::readd(units, fcb, buf, 4, got, 0), klib::rec_short);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(klib::readd(units, fcb, buf, 4, got, 0), 0);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[3], 7);
  EXPECT_EQ(klib::readd(units, fcb, buf, 4, got, 0), klib::rec_eof);
}

// Byte blocks framed as the binary normal-equation files are: blocks end at
// "**" or at the bytes 3, 0, and counted blocks carry a 2-byte trailer.
klib::ByteFraming neq_framing(std::size_t longest = 16) {
  // The default limit of 16 is small so that a run of 20 characters can reach it. The final 2 is
  // the trailer length that counted() adds to the length it is given.
  return {{{'*', '*'}, {3, 0}}, longest, 2};
}

TEST(ByteBlocks, MarkerBlocksEndAtEitherMarkerOrAtTheLongest) {
  struct Case {
    std::string what, data;
    std::vector<std::string> blocks;  // what successive to_marker calls hold
    std::vector<int> statuses;
  };
  // A block keeps its marker. Reaching the limit is a normal end: 20 letters and '**' give 16
  // letters, then 'xxxx**'. Data that runs out before a marker is short, and no data at all is the
  // end of the file. Strings with a zero byte need an explicit length or an appended character, as
  // a plain literal would stop at the zero, and the split literal keeps the letter b out of the
  // hexadecimal escape.
  const Case cases[] = {
      {"two markers", "FORMAT**x\x03" + std::string(1, '\0') + "tail", {"FORMAT**", "x\x03" + std::string(1, '\0'), "tail"},
       {klib::rec_ok, klib::rec_ok, klib::rec_short}},
      {"a marker straddles no block: one star ends nothing", "a*b**", {"a*b**"}, {klib::rec_ok}},
      {"a leading marker is a block of its own", "**ab**", {"**", "ab**"}, {klib::rec_ok, klib::rec_ok}},
      {"no marker within the longest", std::string(20, 'x') + "**", {std::string(16, 'x'), "xxxx**"},
       {klib::rec_ok, klib::rec_ok}},
      {"zero then three is no marker", std::string("a\x00\x03" "b**", 6), {std::string("a\x00\x03" "b**", 6)}, {klib::rec_ok}},
      {"the end of the file", "", {""}, {klib::rec_eof}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream is(c.data);
    klib::ByteBlocks f(is, neq_framing());
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
      EXPECT_EQ(f.to_marker(), c.statuses[k]) << k;
      EXPECT_EQ(f.text(), c.blocks[k]) << k;
    }
  }
}

TEST(ByteBlocks, CountedBlocksTakeTheirTrailerAndValuesComeByOffset) {
  std::string data;
  // Appends the raw bytes of a value. The stream is then 4 + 2 bytes, 8 + 4 + 2 bytes and the 4 of
  // 'REST', so the second block starts at byte 6 of the data.
  auto put = [&](auto v) { data.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(std::int32_t{7});
  data += "**";
  put(2453470.75);
  put(std::int32_t{-3});
  data += "**";
  data += "REST";
  std::istringstream is(data);
  klib::ByteBlocks f(is, neq_framing());
  ASSERT_EQ(f.counted(4), klib::rec_ok);
  EXPECT_EQ(f.size(), 6u);
  std::int32_t i = 0;
  EXPECT_EQ(f.value(0, i), klib::rec_ok);
  EXPECT_EQ(i, 7);
  // The third argument asks for the bytes in reverse order: 7 becomes 7 << 24. The block itself
  // stays as read.
  EXPECT_EQ(f.value(0, i, true), klib::rec_ok);
  EXPECT_EQ(i, 7 << 24);
  EXPECT_EQ(f.value(3, i), klib::rec_outside) << "bytes 3 to 6 of a 6-byte block";
  EXPECT_EQ(i, 7 << 24) << "a value outside the block leaves the target alone";
  ASSERT_EQ(f.counted(12), klib::rec_ok);
  double r = 0.0;
  EXPECT_EQ(f.value(0, r), klib::rec_ok);
  EXPECT_EQ(r, 2453470.75);
  EXPECT_EQ(f.value(8, i), klib::rec_ok);
  EXPECT_EQ(i, -3);
  EXPECT_TRUE(f.begins(data.substr(6, 8)));
  // The block has 14 bytes, 0 to 13. A double at offset 7 would need bytes 7 to 14, one too many.
  EXPECT_EQ(f.value(7, r), klib::rec_outside);
  char two[2];
  EXPECT_EQ(f.copy(12, 2, two), klib::rec_ok);
  EXPECT_EQ(std::string(two, 2), "**");
  EXPECT_EQ(f.copy(13, 2, two), klib::rec_outside);
  // An empty range may stand right at the end of the block, offset 14, but not past it: the offset
  // is checked even when nothing is copied.
  EXPECT_EQ(f.copy(14, 0, two), klib::rec_ok);
  EXPECT_EQ(f.copy(15, 0, two), klib::rec_outside);
  ASSERT_EQ(f.bytes(4), klib::rec_ok);
  EXPECT_EQ(f.text(), "REST");
  EXPECT_EQ(f.count(), 3);
  EXPECT_EQ(f.bytes(0), klib::rec_ok);
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.bytes(1), klib::rec_eof);
  EXPECT_EQ(f.count(), 4) << "an empty block is counted as read, the end of the file is not";
}

TEST(ByteBlocks, LongBlocksAndCutFiles) {
  // A block longer than one read piece is held whole.
  std::string data(70000, 'a');
  // Distinct digits at the very end show that the last piece is present and in its place, which a
  // run of equal letters could not show.
  data.replace(69990, 10, "0123456789");
  data += "xy**";
  {
    std::istringstream is(data);
    // The limit of 1024 holds for blocks sought by marker; a block asked for by its length may be
    // far longer.
    klib::ByteBlocks f(is, neq_framing(1024));
    ASSERT_EQ(f.bytes(70000), klib::rec_ok);
    EXPECT_EQ(f.text().substr(69990), "0123456789");
    EXPECT_EQ(f.to_marker(), klib::rec_ok);
    EXPECT_EQ(f.text(), "xy**");
  }
  // A length far beyond the file (a damaged count) reads what is there.
  {
    std::istringstream is("short");
    klib::ByteBlocks f(is, neq_framing());
    // The count asks for 2^40 bytes. The block must grow with what the stream gives, since setting
    // aside the full length first would demand a terabyte for five characters.
    EXPECT_EQ(f.bytes(std::size_t{1} << 40), klib::rec_short);
    EXPECT_EQ(f.text(), "short");
  }
  {
    std::istringstream is("abc");
    klib::ByteBlocks f(is, neq_framing());
    // counted(2) wants 2 + 2 = 4 bytes and the file has 3, so the data is complete but the block
    // is not.
    EXPECT_EQ(f.counted(2), klib::rec_short) << "the trailer is part of the block";
    EXPECT_EQ(f.text(), "abc");
  }
}

TEST(Stacov, LinesAndDates) {
  klib::StacovHead h;
  ASSERT_TRUE(klib::read_stacov_head("   18 PARAMETERS ON 98JAN01.", h));
  EXPECT_EQ(h.count, 18);
  struct Case {
    std::string word;
    bool ok;
    int year, month, day;
  };
  // Two-digit years up to 50 belong to 2000 and later ones to 1900: 50 gives 2050, 51 gives 1951.
  // An unknown month name does not fail but reads as December, whereas a year that is not two
  // digits, or a missing day, does fail.
  const Case cases[] = {{"98JAN01.", true, 1998, 1, 1},  {"05DEC31.", true, 2005, 12, 31},
                        {"50NOV02.", true, 2050, 11, 2}, {"51XYZ09.", true, 1951, 12, 9},
                        {"9xJAN01.", false, 0, 0, 0},    {"98JAN", false, 0, 0, 0}};
  for (const auto& c : cases) {
    int y = 0, m = 0, dd = 0;
    EXPECT_EQ(klib::stacov_date(c.word, y, m, dd), c.ok) << c.word;
    if (!c.ok) continue;
    EXPECT_EQ(y, c.year) << c.word;
    EXPECT_EQ(m, c.month) << c.word;
    EXPECT_EQ(dd, c.day) << c.word;
  }
  klib::StacovParam p;
  ASSERT_TRUE(klib::read_stacov_param("    4  AAAA VEL X          .100000000000000E+02  +-   .100000000000000E+01", p, "f", 1));
  EXPECT_EQ(p.code, "AAAA");
  EXPECT_EQ(p.kind, "VEL");
  EXPECT_EQ(p.comp, 'X');
  EXPECT_EQ(p.value, 10.0);
  EXPECT_EQ(p.sigma, 1.0);
  // A line cut short, or by a comment word, lacks a value it reads: the run
  // stops naming the missing word.
  for (const auto& [line, why] : std::vector<std::pair<const char*, const char*>>{
           {"    4  AAAA VEL X", "holds 4 words where its form holds 7: word 5, a value it reads, is missing: "},
           {"    4  AAAA VEL X   #c -0.26E+07 +- 0.2E-02",
            "holds 4 words where its form holds 7: word 5, a value it reads, is missing (a comment begins before "
            "it): "},
           {"    4  AAAA VEL X          .1E+02  +-", "holds 6 words where its form holds 7: word 7"}}) {
    // The message is searched for its beginning and the reason, not compared whole, because the
    // text of the line follows.
    const std::string m = testsupport::stop_message([&] { klib::read_stacov_param(line, p, "f", 3); });
    EXPECT_NE(m.find(std::string(" error reading f at line 3: a stacov parameter line ") + why), std::string::npos)
        << m;
  }
  // Line j of the parameter lines gives parameter j: a line doubled, left
  // out or out of order stops naming the number due.
  const char* const param5 = "    5  BBBB STA X        -0.264985324515900E+07  +-  0.100000000000000E-02";
  klib::stacov_param_number(param5, 5, "f", 6);
  for (const auto& [due, why] : std::vector<std::pair<int, const char*>>{
           {6, "a stacov parameter line gives the number 5 where parameter 6 is due: '    5  BBBB"},
           {4, "a stacov parameter line gives the number 5 where parameter 4 is due"}}) {
    const std::string m = testsupport::stop_message([&] { klib::stacov_param_number(param5, due, "f", 7); });
    EXPECT_NE(m.find(std::string(" error reading f at line 7: ") + why), std::string::npos) << m;
  }
  // The number must be written as a whole number: '5.0' is refused although its value is the one
  // due.
  EXPECT_NE(testsupport::stop_message([&] { klib::stacov_param_number("    5.0  BBBB STA X", 5, "f", 6); })
                .find("gives no number ('5.0') where parameter 5 is due"),
            std::string::npos);
  klib::StacovCorr c;
  bool ok = false;
  // The return value is the count of words on the line, from which a caller can tell a correlation
  // (3) from a blank line (0) or a line of another kind (4 here); neither of the last two stops
  // the run.
  EXPECT_EQ(klib::read_stacov_corr("    2     1    .353830000000000E-01", c, ok, "f", 1), 3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c.p1, 2);
  EXPECT_EQ(c.r, 0.035383);
  EXPECT_EQ(klib::read_stacov_corr("", c, ok, "f", 1), 0);
  EXPECT_EQ(klib::read_stacov_corr(" a b c d", c, ok, "f", 1), 4);
  // A correlation line cut short after its parameter numbers.
  bool read = false;
  EXPECT_NE(testsupport::stop_message([&] { klib::read_stacov_corr("    2     1  # .35E-01", c, read, "f", 4); })
                .find("a stacov correlation line holds 2 words where its form holds 3: word 3, a value it reads, is "
                      "missing (a comment begins before it)"),
            std::string::npos);
}

// Lines of a stacov file that would change what is read without a word: a
// correlation line that a tab in column 1 (a word of its own), or a comment
// word before its numbers, would make a line of another kind and end the
// block there (every later correlation 0); a parameter count that is not a
// whole number or is negative. Each stops naming the file and the line.
TEST(Stacov, LinesThatStop) {
  // These targets are shared by the lambdas below, which capture them by reference; the stopping
  // cases look at the message alone.
  klib::StacovCorr c;
  bool ok = false;
  klib::StacovHead h;
  klib::StacovDate d;
  int n = 0;
  // Columns are counted from 1 over the raw line: in the second case the digit stands in column 5,
  // a blank in 6 and the tab in 7. The words would still split correctly there, but the tab is
  // refused all the same.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { klib::read_stacov_corr("\t   4     1   -.389466000000000E+00", c, ok, "f", 5); },
       " error reading f at line 5: a tab stands in column 1 among the words of a line of the stacov correlations"},
      {[&] { klib::read_stacov_corr("    4 \t   1   -.389466000000000E+00", c, ok, "f", 5); },
       " error reading f at line 5: a tab stands in column 7"},
      {[&] { klib::read_stacov_corr("#x  4     1   -.389466000000000E+00", c, ok, "f", 5); },
       " error reading f at line 5: a comment word stands before the parameter numbers"},
      {[&] { klib::read_stacov_corr("    4  #x 1   -.389466000000000E+00", c, ok, "f", 5); },
       "holds 1 word where its form holds 3: word 2, a value it reads, is missing (a comment begins before it)"},
      {[&] { klib::read_stacov_head("   -1 PARAMETERS ON 98JAN01.", h, "f", 1); },
       " error reading f at line 1: a negative parameter count"},
      {[&] { klib::read_stacov_head("   1x PARAMETERS ON 98JAN01.", h, "f", 1); },
       " error reading f at line 1: the parameter count is not a whole number"},
      {[&] { klib::read_stacov_head("\t  18 PARAMETERS ON 98JAN01.", h, "f", 1); },
       " error reading f at line 1: a tab stands in column 1"},
      {[&] { klib::read_stacov_head_cols("   -6 PARAMETERS ON 05JAN12.", n, d, "f", 1); },
       " error reading f at line 1: a negative parameter count"},
      {[&] { klib::read_stacov_head_cols("    x PARAMETERS ON 05JAN12.", n, d, "f", 1); },
       " error reading f at line 1: the parameter count (columns 1-5) is not a whole number"},
  };
  // The wanted text is printed beside the message, since the cases carry no name of their own.
  for (const auto& [run, want] : cases) {
    const std::string m = testsupport::stop_message(run);
    EXPECT_NE(m.find(want), std::string::npos) << want << "\n" << m;
  }
  // What reads as before: a count, a correlation with a comment after it.
  klib::read_stacov_head("   18 PARAMETERS ON 98JAN01.", h, "f", 1);
  EXPECT_EQ(h.count, 18);
  EXPECT_EQ(klib::read_stacov_corr("    4     1   -.389466000000000E+00 # note", c, ok, "f", 5), 3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c.r, -0.389466);
}

// The correlation block read by words: the numbers place each correlation,
// in any order, and every line is checked against the place it names.
TEST(Stacov, CorrelationBlockByWordsChecksThePlaceOfEachLine) {
  // Named by their pair, so that the cases can put them together in different orders; with three
  // parameters these are all the pairs there are.
  const std::string c21 = "    2     1   0.500000000000000E+00\n", c31 = "    3     1  -0.250000000000000E+00\n",
                    c32 = "    3     2   0.100000000000000E+00\n";
  // The defaults describe a strict read. A case with a message expects a stop, and its remaining
  // fields are then not compared.
  struct Case {
    const char* what;
    std::string text;
    bool outside_stops = true;
    std::string message;            // a stop; empty: the block reads
    std::string put;                // the pairs handed on, "i,k=r;"
    std::string end;                // the line after the block
    std::string notes;              // named on the notes stream
  };
  // Pairs are handed on in file order, not sorted, and 1, 2 counts as the same place as 2, 1.
  // Blank lines may close the block, but one followed by a further correlation stops the run. A
  // parameter number above 3 either stops it or, with outside_stops false, puts a warning on the
  // notes stream and reading goes on with the next line.
  const Case cases[] = {
      {"a sparse block out of order", c32 + c21, true, "", "3,2=0.1;2,1=0.5;", "", ""},
      {"a blank line at the end, then a line of another kind", c21 + "\n\n 1 2 3 4 text after the block\n", true, "",
       "2,1=0.5;", " 1 2 3 4 text after the block", ""},
      {"a line doubled", c21 + c31 + c21, true,
       "at line 3: the correlation of parameters 2, 1 is given twice, here and on line 1: a line doubled or a pair "
       "mistyped",
       "", "", ""},
      {"the pair the other way round", c21 + "    1     2   0.500000000000000E+00\n", true,
       "at line 2: the correlation of parameters 2, 1 is given twice, here and on line 1", "", "", ""},
      {"a blank line before more correlations", c21 + "\n" + c31 + c32, true,
       "at line 2: a blank line stands inside the stacov correlations: the block would end there and the "
       "correlations after it be lost (line 3 goes on with '    3     1  -0.250000000000000E+00')",
       "", "", ""},
      {"a parameter named twice", c21 + "    2     2   1.000000000000000E+00\n", true,
       "at line 2: a correlation line names parameter 2 twice", "", "", ""},
      {"a correlation that does not read", c21 + "    3     1   0.2x\n", true,
       "at line 2: a line of the stacov correlations holds no correlation line", "", "", ""},
      {"a non-breaking space pasted for a blank", c21 + "\xC2\xA0   3     1  -0.25\n" + c32, true,
       "at line 2: a byte outside printable ASCII (0xC2) stands in column 1", "", "", ""},
      {"a heading among the correlations", c21 + " correlations\n" + c31, true,
       "at line 2: a line of the stacov correlations holds no correlation line", "", "", ""},
      {"a number outside the parameters stops", c21 + "    4     1   0.3\n", true,
       "at line 2: a correlation line names parameter 4, outside the 3 parameter lines of the file", "", "", ""},
      {"... or is named and passed over", c21 + "    4     1   0.3\n" + c31, false, "", "2,1=0.5;3,1=-0.25;", "",
       " warning reading c.stacov at line 2: a correlation line names parameter 4, outside the 3 parameter lines of "
       "the file; the line is passed over: '    4     1   0.3'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream is(c.text);
    klib::RecordReader rr(is, "c.stacov");
    std::ostringstream notes;
    klib::StacovCorrRules rules;
    // The number of parameters bounds the numbers a line may name; the sample lines use 1 to 3, so
    // 4 is the first one outside.
    rules.n = 3;
    rules.outside_stops = c.outside_stops;
    // The rules take a pointer to the stream, so notes has to outlive the read.
    rules.notes = &notes;
    std::string put;
    // Kept as a lambda so that the same read can run under stop_message or directly. The callback
    // writes each pair as text, which checks order, numbers and values in one comparison.
    auto read = [&] {
      return klib::read_stacov_corr_block(rr, rules, [&](const klib::StacovCorr& k) {
        std::ostringstream os;
        os << k.p1 << ',' << k.p2 << '=' << k.r << ';';
        put += os.str();
      });
    };
    if (!c.message.empty()) {
      const std::string m = testsupport::stop_message(read);
      EXPECT_NE(m.find(" error reading c.stacov " + c.message), std::string::npos) << m;
      continue;
    }
    const klib::StacovCorrEnd end = read();
    EXPECT_EQ(put, c.put);
    // The flag tells whether a line was taken from the reader after the block; its text is handed
    // back so that it is not lost to whoever reads on.
    EXPECT_EQ(end.line, !c.end.empty());
    EXPECT_EQ(end.text, c.end);
    EXPECT_EQ(notes.str(), c.notes);
  }
}

}  // namespace
