/*
 * Checks that upperc raises only a to z and cuts or NUL-fills the text to a given width.
 */
#include "lib/upperc.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Upperc, RaisesLettersAndFillsWithNul) {
  EXPECT_EQ(klib::upperc("ab_c1", 8), std::string("AB_C1\0\0\0", 8));
  EXPECT_EQ(klib::upperc("abcdefghij", 4), "ABCD");
  EXPECT_EQ(klib::upperc("Zz{`@a"), "ZZ{`@A");  // only a to z move
  EXPECT_EQ(klib::upperc("", 2), std::string("\0\0", 2));
}

}  // namespace
