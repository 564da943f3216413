// hesket: velocities turned into a plate-fixed frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/netfile.hpp"
#include "nettools/hesket/hesket.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// The pole table is single precision.
TEST(Hesket, PoleTable) {
  const hesket::Plate eur = hesket::select_plate("EUR", nullptr, nullptr, nullptr);
  EXPECT_EQ(static_cast<double>(eur.lat), 50.599998474121094);
  const float lat = 10.0f;
  const hesket::Plate nam = hesket::select_plate("NAM", &lat, nullptr, nullptr);
  EXPECT_EQ(nam.lat, 10.0f);
  EXPECT_EQ(nam.lon, -86.0f);
  const hesket::Plate user = hesket::select_plate("USR", nullptr, nullptr, nullptr);
  EXPECT_EQ(user.rate, 0.0f);
  // SNA's vector is fixed whatever its pole.
  const float big = 5.0f;
  const auto w = hesket::rotation_vector(hesket::select_plate("SNA", &big, &big, &big));
  EXPECT_DOUBLE_EQ(w[0], hesket::d * 0.0183);
  EXPECT_DOUBLE_EQ(w[1], hesket::d * -0.1853);
  EXPECT_DOUBLE_EQ(w[2], hesket::d * -0.0241);
}

// Against v = omega x r in Python (numpy.cross, the float pole values, the
// same ellipsoid), mm/yr east, north, up:
//   pole 90 0 1 at 0,0:        -111.31949081  0  0
//   EUR at 0,0:                -19.78467075 -15.02508649 0
//   EUR at 50.6N 247.6E:       -0.08423544  -4.4e-7      0
//   EUR at 20S 30E:            -14.22279474 -9.91179925  0
//   SNA at 20S 30E:             5.42766909 -18.87516270  0
TEST(Hesket, VelocityChange) {
  struct Case {
    const char* plate;
    float lat, lon, rate;
    double slat, slon, e, n;
  };
  const Case cases[] = {{"USR", 90, 0, 1, 0, 0, -111.31949081, 0},
                        {"EUR", 0, 0, 0, 0, 0, -19.78467075, -15.02508649},
                        {"EUR", 0, 0, 0, 50.6, 247.6, -0.08423544, -4.4e-7},
                        {"EUR", 0, 0, 0, -20, 30, -14.22279474, -9.91179925},
                        {"SNA", 0, 0, 0, -20, 30, 5.42766909, -18.87516270}};
  for (const Case& c : cases) {
    const bool user = std::string(c.plate) == "USR";
    const hesket::Plate p = hesket::select_plate(c.plate, user ? &c.lat : nullptr, user ? &c.lon : nullptr,
                                                 user ? &c.rate : nullptr);
    const auto v = hesket::velocity_change(hesket::rotation_vector(p), hesket::tlate(c.slat, c.slon, 0.0));
    EXPECT_NEAR(1000 * v[0], c.e, 1e-7) << c.plate << " " << c.slat;
    EXPECT_NEAR(1000 * v[1], c.n, 1e-7) << c.plate << " " << c.slat;
    EXPECT_NEAR(1000 * v[2], 0.0, 1e-9);  // up changes only by rounding
  }
}

// Style 2: the header lines, then every row with the new velocities; SNA
// with pole arguments writes the same as without; a plate outside the table
// without a pole changes nothing.
TEST(Hesket, MappingFile) {
  ProgramRun pr;
  pr.copy_in("nettools/hesket/v.map");
  auto r = pr.run("hesket", {"v.map", "eur.map", "2", "EUR"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string head =
      "*    lon      lat       Ve       Vn       Se       Sn     Ren       Vu       Su     Reu     Rnu      site       t1        t2\n";
  EXPECT_SAME_TEXT(
      "* transfer to EUR plate-fixed frame by hesket\n" + head +
          "    0.0000   0.0000  -19.785  -15.025    0.500    0.500  0.0000    0.000    1.000  0.0000  0.0000  EQ00_GPS  1990.0000 2020.0000\n"
          "  247.6000  50.6000    9.916   20.000    0.500    0.500  0.1000    3.000    1.000  0.0000  0.0000  EURP_GPS  1990.0000 2020.0000\n"
          "   67.6000 -50.6000   -0.084    0.000    0.500    0.500  0.0000    0.000    1.000  0.0000  0.0000  ANTI_GPS  1990.0000 2020.0000\n"
          "   30.0000 -20.0000  -13.223   -7.912    0.500    0.500  0.0000    3.000    1.000  0.0000  0.0000  AFRI_GPS  1990.0000 2020.0000\n",
      pr.read_file("eur.map"));
  ASSERT_EQ(pr.run("hesket", {"v.map", "sna1.map", "2", "SNA"}).status, 0);
  ASSERT_EQ(pr.run("hesket", {"v.map", "sna2.map", "", "SNA", "10", "20", "30"}).status, 0);
  EXPECT_EQ(pr.read_file("sna1.map"), pr.read_file("sna2.map"));
  ASSERT_EQ(pr.run("hesket", {"v.map", "u.map", "2", "XYZ"}).status, 0);
  EXPECT_SAME_TEXT(
      "* transfer to XYZ plate-fixed frame by hesket\n" + head +
          "    0.0000   0.0000    0.000    0.000    0.500    0.500  0.0000    0.000    1.000  0.0000  0.0000  EQ00_GPS  1990.0000 2020.0000\n"
          "  247.6000  50.6000   10.000   20.000    0.500    0.500  0.1000    3.000    1.000  0.0000  0.0000  EURP_GPS  1990.0000 2020.0000\n"
          "   67.6000 -50.6000    0.000    0.000    0.500    0.500  0.0000    0.000    1.000  0.0000  0.0000  ANTI_GPS  1990.0000 2020.0000\n"
          "   30.0000 -20.0000    1.000    2.000    0.500    0.500  0.0000    3.000    1.000  0.0000  0.0000  AFRI_GPS  1990.0000 2020.0000\n",
      pr.read_file("u.map"));
}

// Style 1: only columns 69-92 change (the full name stays whole); a
// "Format" line is written for the version in force, so the readers of the
// net file take the records in their own version. NAM at ALGO against Python:
// +17.25507852, -3.21609891 mm/yr.
TEST(Hesket, NetFile) {
  ProgramRun pr;
  pr.copy_in("nettools/hesket/s.net");
  ASSERT_EQ(pr.run("hesket", {"s.net", "o.net", "1", "NAM"}).status, 0);
  const std::string out = pr.read_file("o.net");
  EXPECT_SAME_TEXT(
      "* transfer to NAM plate-fixed frame by hesket\n"
      "*  site    full-name      latitude        longitude        height        u       v       w    epoch      Sn      Se      Su\n"
      "* Format:  V30\n"
      " ALGO_GPS Algonquin  N45 57 20.879155 W 78  4 16.924288    200.89741  0.0023 -0.0002  0.0010 2000.0000 1900.0000 2500.0000\n"
      "* Format:  V20\n"
      " KOKB_GPS Kokee Park N22  7 34.440000 W159 39 53.290000   1167.35000 -0.0566  0.0524 -0.0020 2000.000  0.0010  0.0010  0.0020\n",
      out);
  const auto lines = testsupport::lines_of(out);
  EXPECT_EQ(klib::net_version(lines, "o.net", klib::FormatLine::first).version, 3);
  klib::NetRecord rec;
  ASSERT_TRUE(klib::read_net_record(lines[3], 3, rec));
  EXPECT_EQ(rec.full_name, "Algonquin ");
  EXPECT_NEAR(rec.vel[0], 0.0023, 1e-12);
}

// A row's site name one column off its field was written cut ("FRI_GPS"
// for a name one column early, " AFRI_GP" for one a column late): the run
// stops naming the file, the line and the column, and writes no file.
TEST(Hesket, MappingRowNameOffItsColumnsStops) {
  const std::string row =
      "   30.0000 -20.0000    1.000    2.000    0.500    0.500  0.0000    3.000    1.000  0.0000  0.0000";
  const struct {
    std::string name_part;
    const char* message;
  } cases[] = {
      {" AFRI_GPS   1990.0000 2020.0000",
       " error reading v.map at line 2: the site name of columns 100-107 begins in column 99, which the layout keeps "
       "blank: a name one column off its field, cut: 'AFRI_GPS'\n"},
      {"   AFRI_GPS 1990.0000 2020.0000",
       " error reading v.map at line 2: the site name of columns 100-107 begins in column 101, after a blank in "
       "column 100: a name one column off its field, cut: 'AFRI_GPS'\n"},
  };
  for (const auto& c : cases) {
    ProgramRun pr;
    pr.write_file("v.map", "* mapping rows\n" + row + c.name_part + "\n");
    const auto r = pr.run("hesket", {"v.map", "eur.map", "2", "EUR"});
    EXPECT_EQ(r.status, 1) << c.name_part;
    EXPECT_EQ(r.out, c.message);
    EXPECT_FALSE(std::filesystem::exists(pr.dir() / "eur.map"));
  }
  // In its columns the row reads and is written.
  ProgramRun pr;
  pr.write_file("v.map", "* mapping rows\n" + row + "  AFRI_GPS  1990.0000 2020.0000\n");
  EXPECT_EQ(pr.run("hesket", {"v.map", "eur.map", "2", "EUR"}).status, 0);
  EXPECT_NE(pr.read_file("eur.map").find("  AFRI_GPS  1990.0000"), std::string::npos);
}

TEST(Hesket, UsageAndOpenFailure) {
  ProgramRun pr;
  auto r = pr.run("hesket", {"in"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out,
            " hesket: from NNR frame to a plate-fixed frame\n"
            " Runstring: hesket <infile><outfile> <style><plate> <pole_lat><pole_lon><pole_vel>\n"
            " embeded plate names: NAM,EUR,PAC,AFR,IND,ARA,AUS,ANT,NAZ,SAM,SNA\n"
            "    you can input your plate name with 3 characters\n"
            " style = 1: KORD network file format\n"
            " style = 2: KORD map file format\n"
            " lat,lon: degree,  vel: degree/million years\n"
            " lat,lon and vel are optional, empty means default\n");
  r = pr.run("hesket", {"none", "out", "2", "EUR"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " cannot open none: No such file or directory\n");
  pr.write_file("bad.map", "    0.0000   0.0000    x.000\n");
  r = pr.run("hesket", {"bad.map", "out", "2", "EUR"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading bad.map at line 1"), std::string::npos) << r.out;
}

}  // namespace
