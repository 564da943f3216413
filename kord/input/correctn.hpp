#pragma once
// Load and pole-tide corrections of a site's coordinates at a block epoch.
//
// The corrections are formed in the site's local east, north and up components
// (metres) and added, rotated into X, Y and Z, to the caller's accumulators.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "kord/input/eop.hpp"
#include "kord/tables.hpp"
#include "lib/oload.hpp"

namespace kord {

// The pole-motion and leap-second tables of the run.
EopTables eop_tables(Run& run);

// Everything get_correctn reads besides its arguments.
struct CorrectionInputs {
  bool pole_tide = false;  // run-mode word "pole_tide"
  bool utpm = false;       // run-mode word "utpm": pole-motion table in use
  const Correctn* correctn = nullptr;
  const klib::OloadTable* oload = nullptr;
  std::span<const std::string> site_names;  // 8-character names, site k at klib::at1(site_names, k)
  std::span<const double> lat;              // geodetic latitude (radians), site k at klib::at1(lat, k)
  std::span<const double> lon;              // longitude (radians)
  EopTables* eop = nullptr;
  Mpole* mpole = nullptr;
};
CorrectionInputs correction_inputs(Run& run, EopTables& eop);

// Adds the corrections of `site` at the epoch to x, y, z. rot: the site's
// rotation from X, Y, Z to east, north, up, stored by columns. pole: the
// block's pole x and y (mas). epoch: decimal year; span: the sub-file span in
// days; date and seconds: the epoch as read, handed to the Earth-orientation
// routines (which may write the calendar date back).
void get_correctn(double& x, double& y, double& z, int site, std::span<const double, 9> rot,
                  std::span<const double> pole, double epoch, double span,
                  std::array<int, 5>& date, double seconds, const CorrectionInputs& in);
void get_correctn(double& x, double& y, double& z, int site, std::span<const double, 9> rot,
                  std::span<const double> pole, double epoch, double span,
                  std::array<int, 5>& date, double seconds, Run& run);

// Load series readers: each subtracts its displacement (metres) at the epoch
// from corr (east, north, up). files: the load list, its count entries.
// A series file that cannot be opened stops the run.
void get_aload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
               std::span<const std::string> files);
void get_ontload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
                 std::span<const std::string> files);
void get_snwload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
                 std::span<const std::string> files);
void get_gwrload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
                 std::span<const std::string> files);

}  // namespace kord
