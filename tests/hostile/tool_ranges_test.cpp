// Huge finite numbers and angles out of range in the tools' readers: net-file
// records (their minutes and seconds, latitude, longitude, height and
// velocities), mapping rows, stacov parameter lines, velocity files,
// harmonic terms, EDM distances, block data epochs and surface-load values. Each
// fixture is a program's example with one edit: the run stops naming the
// file, the line and the value, and leaves no output in place. A net-file
// record that holds a site name but no location stops kord and morvel naming
// the file, the line and the site.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

struct ToolCase {
  hostile::EditCase run;
  std::string output;  // a file the run would write; empty: none checked
};

std::string tool_case_name(const ::testing::TestParamInfo<ToolCase>& i) { return i.param.run.name; }

class ToolRanges : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolRanges, StopNamingFileLineAndValueLeavingNoOutput) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam().run);
  const std::string& output = GetParam().output;
  if (output.empty()) return;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / output)) << output << " left in place";
  for (const auto& entry : std::filesystem::directory_iterator(pr.dir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(output + "."))
        << "a temporary file left: " << entry.path().filename();
}

using Case = hostile::EditCase;

const std::string abcd_record =
    "ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345 -0.0150 -0.0080  0.0010 2004.0000 "
    "1990.0000 2020.0000";

const std::string glacier_drive =
    " infile: in.lst\n in_style: 10\n out_file: out.coe\n start: 2003 1 1 0 0\n final: 2003 12 31 18 0\nend\n";

INSTANTIATE_TEST_SUITE_P(
    Readers, ToolRanges,
    ::testing::Values(
        // Net-file rewriters and readers of the tools.
        ToolCase{Case{"dulvar_net_seconds", "dulvar", "dulvar", {"net.net", "vel.out", "2"},
                      {"net.net", "12.50000", "75.00000"},
                      {"net.net at line 2", "the seconds of the latitude of ABCD_GPS", "'75'", "0 to 60"}},
                 "vel.out"},
        ToolCase{Case{"dulvar_map_latitude", "dulvar", "dulvar", {"vel.map", "out.net", "3"},
                      {"vel.map", "-33.2500", "1.00e300"},
                      {"vel.map at line 2", "the latitude of ABCD_GPS", "'1e+300'", "-90 to 90"}},
                 "out.net"},
        ToolCase{Case{"sorvane_mod_velocity", "sorvane", "sorvane", {"in.net", "out.net", "mod.net", "1", "1"},
                      {"mod.net", " 0.0300", "1.0e200"}, {"mod.net at line 2", "a velocity of AAAA_GPS", "'1e+200'"}},
                 "out.net"},
        ToolCase{Case{"brantel_second_height", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
                      {"second.net", "111.00000", "  9.9e307"},
                      {"second.net at line 2", "the height of AAAA_GPS", "'9.9e+307'"}},
                 "diff.out"},
        ToolCase{Case{"nurvik_net_seconds", "nurvik", "nurvik", {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1"},
                      {"sites.net", "20.879155", "75.000000"},
                      {"sites.net at line 3", "the seconds of the latitude of ALGO_GPS", "'75'"}},
                 ""},
        ToolCase{Case{"nurvik_net_longitude", "nurvik", "nurvik", {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1"},
                      {"sites.net", "W 78  4 16.924288", "W978  4 16.924288"},
                      {"sites.net at line 3", "the longitude of ALGO_GPS", "-360 to 360"}},
                 ""},
        // Mapping rows.
        ToolCase{Case{"hesket_map_latitude", "hesket", "hesket", {"velocities.map", "eur.map", "2", "EUR"},
                      {"velocities.map", "50.6000", "1.0e300"},
                      {"velocities.map at line 3", "the latitude of EURP_GPS", "'1e+300'"}},
                 "eur.map"},
        ToolCase{Case{"wendry_map_velocity", "wendry", "wendry", {"velocities.map", "relative.map", "6", "SIT2_GPS"},
                      {"velocities.map", "-25.000", "1.0e300"},
                      {"velocities.map at line 3", "a velocity of SIT2_GPS", "'1e+300'"}},
                 "relative.map"},
        ToolCase{Case{"sarnet_map_latitude", "sarnet", "sarnet", {"sarnet.drv"}, {"vel.map", "34.1000", "1.0e300"},
                      {"vel.map at line 3", "the latitude", "'1e+300'"}},
                 ""},
        // Stacov parameter lines.
        ToolCase{Case{"cobrind_stacov_value", "cobrind", "cobrind", {"cobrind.lst", "2"},
                      {"A.stacov", "0.113900692465712E+07", "0.113900692465712E+99"},
                      {"A.stacov at line 2", "the value of STA X", "coordinate"}},
                 "merged.qob"},
        // A record with a site name and nothing more.
        ToolCase{Case{"kord_net_no_location", "kord", "kord", {"kord.drv"}, {"sites.net", abcd_record, "ABCD_GPS"},
                      {"sites.net at line 4", "the record of ABCD_GPS holds no location"}},
                 "kord.out"},
        ToolCase{Case{"morvel_net_no_location", "morvel", "morvel", {"morvel.drv"}, {"sites.net", abcd_record, "ABCD_GPS"},
                      {"sites.net at line 4", "the record of ABCD_GPS holds no location"}},
                 ""},
        ToolCase{Case{"kord_net_seconds", "kord", "kord", {"kord.drv"}, {"sites.net", "30.123456", "75.123456"},
                      {"sites.net at line 4", "the seconds of the latitude of ABCD_GPS", "'75.123456'"}},
                 "kord.out"},
        // Harmonic terms: components and amplitudes as offsets, phases as
        // angles (a component of 1e300 squared is no longer finite).
        ToolCase{Case{"zephan_component", "zephan", "zephan", {"terms.dat", "ampphase.dat", "1", "4", "1"},
                      {"terms.dat", "1.20", "1e300"},
                      {"terms.dat at line 2", "the cosine component of term 1", "'1e+300'", "-10000000 to 10000000"}},
                 "ampphase.dat"},
        ToolCase{Case{"zephan_phase", "zephan", "zephan", {"terms.dat", "cossin.dat", "2", "4", "1"},
                      {"terms.dat", "0.40", "9.9e307"},
                      {"terms.dat at line 2", "the phase of term 2", "'9.9e+307'", "-360 to 360"}},
                 "cossin.dat"},
        // EDM distances: the cube of the chord reduction.
        ToolCase{Case{"corvish_distance", "corvish", "corvish", {"edm.dat", "edm.new"},
                      {"edm.dat", "12345.6780", "-1e154"},
                      {"edm.dat at line 7", "the distance is not a coordinate or length", "'-1e+154'"}},
                 "edm.new"},
        // The epoch of a block data line picks the year column.
        ToolCase{Case{"yarrick_epoch", "yarrick", "yarrick", {"blocks.dat", "history.tbl", "1995", "2000"},
                      {"blocks.dat", " 1996.70  0.1", " -1e154  0.1"},
                      {"blocks.dat at line 11", "the epoch", "'-1e+154'"}},
                 "history.tbl"},
        // Surface-load values: a reference field of the point records
        // (style 1) and of the row and column records (style 11), a glacier
        // series' unit factor and its values.
        ToolCase{Case{"galdrin_reference_point",
                      "galdrin",
                      "galdrin",
                      {"galdrin.drv"},
                      {"galdrin.drv", " out_file: galdrin.coe\n", " out_file: galdrin.coe\n reffil: r.ref\n"},
                      {"r.ref at line 2", "the reference value is not a surface-load value", "'1e+300'"},
                      {{"r.ref", "0 0 1000.0\n0 2.5 1e300\n"}}},
                 "galdrin.coe"},
        ToolCase{Case{"galdrin_reference_row",
                      "galdrin",
                      "galdrin",
                      {"galdrin.drv"},
                      {"galdrin.drv", " in_style: 1\n", " in_style: 11\n reffil: r.ref\n"},
                      {"r.ref at line 2", "the reference value", "'9.9e+307'", "-1e+20 to 1e+20"},
                      {{"r.ref", "1 1 0.5\n2 3 9.9e307\n"}}},
                 "galdrin.coe"},
        ToolCase{Case{"galdrin_glacier_factor", "galdrin", "", {"g.drv"}, {},
                      {"g.txt at line 1", "the unit factor", "'1e+300'"},
                      {{"g.txt", "1 2 1e300\n 61.0 -147.0\n2003.10 1.0\n"}, {"in.lst", "    1\ng.txt\n"},
                       {"g.drv", glacier_drive}}},
                 "out.coe"},
        ToolCase{Case{"galdrin_glacier_value", "galdrin", "", {"g.drv"}, {},
                      {"g.txt at line 4", "a value of a location", "'-1e+154'"},
                      {{"g.txt", "1 1 1e12\n 61.0 -147.0\n2003.10 1.0\n2003.20 -1e154\n"},
                       {"in.lst", "    1\ng.txt\n"},
                       {"g.drv", glacier_drive}}},
                 "out.coe"}),
    tool_case_name);

// Real values at the ends of the angle ranges still run: 60.000000 seconds
// (written by a writer that rounds without carry), a latitude of 90 degrees
// and an east longitude of 359 degrees.
TEST(ToolRanges, AnglesAtTheirBoundsRun) {
  testsupport::ProgramRun pr;
  hostile::prepare(pr, "dulvar", {},
                   {"net.net", " EFGH_GPS Efgh         S 0 30  0.00000 E 10  0  0.00000",
                    " EFGH_GPS Efgh         S90  0  0.00000 E359 59 60.00000"});
  const testsupport::RunResult r = pr.run("dulvar", {"net.net", "vel.out", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string out = pr.read_file("vel.out");
  EXPECT_NE(out.find("  360.0000 -90.0000  "), std::string::npos) << out;
}

}  // namespace
