#include "lib/record_count.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "lib/record.hpp"

namespace {

// What goes through the counter reaches the target at once, in order with
// what the target is written directly; only the former is counted.
TEST(CountingOutput, PassesOnInOrderAndCountsItsOwnCharacters) {
  std::ostringstream target;
  klib::CountingOutput counted(target);
  target << "head\n";
  EXPECT_EQ(counted.written(), 0);
  klib::write_rec(counted, "(A4,I5)", {"ABCD", 42});
  target << "--\n";
  counted << 'x' << 1.5 << '\n';
  EXPECT_EQ(target.str(), "head\nABCD   42\n--\nx1.5\n");
  EXPECT_EQ(counted.written(), 10 + 5);
}

// On a pipe the stream position is unknown (-1): the count is not.
TEST(CountingOutput, CountsOnAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string text;
  {
    std::ofstream target("/dev/fd/" + std::to_string(fds[1]));
    ASSERT_TRUE(target.is_open());
    klib::CountingOutput counted(target);
    klib::write_rec(counted, "(A8,F8.3)", {"SITE_GPS", 1.25});
    counted.flush();
    EXPECT_EQ(static_cast<long long>(target.tellp()), -1);
    EXPECT_EQ(counted.written(), 17);
    EXPECT_TRUE(target.good());
  }
  ::close(fds[1]);
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(text, "SITE_GPS   1.250\n");
}

// A write the target cannot take is not counted and marks both streams bad,
// so that the check at the close of the target sees it.
TEST(CountingOutput, RefusedWriteMarksTheTarget) {
  std::ofstream target;  // never opened
  klib::CountingOutput counted(target);
  counted << "lost\n";
  EXPECT_EQ(counted.written(), 0);
  EXPECT_TRUE(counted.bad());
  EXPECT_TRUE(target.bad());
}

}  // namespace
