// Velocity rows of the mapping file: header and row against lines typed by
// hand (Fortran's right-justified A fields, Python's % formatting), read back, and the row-line rule.
#include "lib/mapfile.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(MapFile, HeaderAndRowByHandAndReadBack) {
  std::ostringstream os;
  klib::write_map_header(os);
  klib::MapRow r{241.5, -33.25, 12.3456, -4.5, 1.0, 1.0, 0.0, -2.25, 5.0, 0.0, -0.125, "ABCD_GPS"};
  klib::write_map_row(os, r);
  const std::string row = "  241.5000 -33.2500   12.346   -4.500    1.000    1.000  0.0000   -2.250    5.000  0.0000 -0.1250  ABCD_GPS";
  EXPECT_EQ(os.str(),
            "*    lon      lat       Ve       Vn       Se       Sn     Ren       Vu       Su     Reu     Rnu      site\n" +
                row + "\n");
  klib::MapRow back;
  ASSERT_TRUE(klib::read_map_row(row, back).ok());
  EXPECT_DOUBLE_EQ(back.lon, 241.5);
  EXPECT_DOUBLE_EQ(back.lat, -33.25);
  EXPECT_DOUBLE_EQ(back.ve, 12.346);
  EXPECT_DOUBLE_EQ(back.rnu, -0.125);
  EXPECT_EQ(back.site, "ABCD_GPS");
  // A row cut after the up sigma: the rest reads as 0 and a blank name.
  ASSERT_TRUE(klib::read_map_row(row.substr(0, 82), back).ok());
  EXPECT_DOUBLE_EQ(back.su, 5.0);
  EXPECT_EQ(back.site, "        ");
  EXPECT_FALSE(klib::read_map_row("  241.5000 -33.2x00", back).ok());

  EXPECT_TRUE(klib::is_map_row_line(row));
  EXPECT_FALSE(klib::is_map_row_line("*   lon"));
  EXPECT_FALSE(klib::is_map_row_line(" "));
  EXPECT_FALSE(klib::is_map_row_line("   "));
  EXPECT_FALSE(klib::is_map_row_line(""));
  EXPECT_TRUE(klib::is_map_row_line(" 1"));
}

}  // namespace
