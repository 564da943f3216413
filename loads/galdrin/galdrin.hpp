#pragma once
// galdrin: spherical-harmonic coefficients, geocentre terms or mean mass grids
// of surface loads from gridded model fields and glacier point masses.
//
// The run's tables live in one Galdrin object: the options of the drive file,
// the grid of the input style, the window state that the field readers carry
// from one input file to the next, the reference field, the ocean function,
// the exclusion boxes, the harmonic tables and the coefficient banks.
#include <array>
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/constants.hpp"
#include "lib/left_out.hpp"
#include "lib/record_count.hpp"
#include "lib/run_files.hpp"

namespace galdrin {

inline constexpr const char* version = "v1.02 06/24/2009";
inline constexpr int max_degree = 127;         // the Stokes output buffer holds (N + 1)^2 values
inline constexpr int max_exclusion_boxes = 50;
inline constexpr int max_ncep_records = 1464;  // time records of one NCEP file
inline constexpr int max_vora_records = 240;   // time records of one VORA file
inline constexpr int max_glacier_locations = 300;
inline constexpr int max_glacier_records = 10000;
inline constexpr double deg = klib::deg2rad;  // radians per degree
inline constexpr double area_factor = 0.06795744211089429;
inline constexpr double degree0_factor = 5.972803e14;

// Position n(n + 1)/2 + m of P_nm, C_nm and S_nm in the triangular tables.
inline std::size_t nm(int n, int m) {
  return static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2 + static_cast<std::size_t>(m);
}
inline std::size_t triangle_size(int n) { return nm(n + 1, 0); }

struct Options {
  std::array<int, 5> start{};  // year, month, day, hour, minute
  std::array<int, 5> final{};
  int ib = 0;          // inverted-barometer option 0, 1 or 2 (needs the ocean-function file)
  int style = 1;       // input style 1-13
  int layers = 4;      // soil layers of style 12
  bool reference = false;
  bool exclusion = false;
  int out_type = 1;    // 1 geocentre, 2 Stokes coefficients, 3 mass grid (0: geocentre without header line)
  int out_format = 1;  // 1 or 2; read and echoed only
};

struct Band {
  double lat0 = -90.0, lat1 = 90.0;  // latitude band (degrees)
  double lon0 = 0.0, lon1 = 360.0;   // longitude band (degrees)
  double average = 0.01;             // averaging interval (days)
  int n = 1;                         // maximum harmonic degree
};

struct Grid {
  double spacing = 0.0;  // degrees
  int nlon = 0;
  int nrow = 0;
  int npts = 0;
  double unit = 1.0;               // multiplies a field value into kg/m^2
  std::vector<double> lat;         // row latitude (degrees), row j at [j - 1]
  std::vector<double> colat;       // 90 - latitude (degrees)
  std::size_t at(int row, int lon) const {  // point of row 1..nrow, longitude 1..nlon
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(nlon) + static_cast<std::size_t>(lon - 1);
  }
};

// The averaging window, carried from one input file to the next.
struct Window {
  int nrec = 0;        // records summed in the current window
  int accepted = 0;    // records accepted since the start of the run
  std::array<int, 5> label{};
  double start_jd = 0.0;
  bool fresh = false;       // the last window was closed at the end of a file
  std::vector<double> sum;  // mass grid: running sum of the window per point
};

struct Box {
  double lon0, lon1, lat0, lat1;
  bool contains(double lon, double lat) const {
    return lon0 <= lon && lon <= lon1 && lat0 <= lat && lat <= lat1;
  }
};

// Harmonic tables of the run and the coefficient banks of one window.
struct Harmonics {
  std::vector<double> cosml, sinml;  // [m * nlon + i - 1]: cos(m lambda_i), sin(m lambda_i)
  std::vector<double> weight;        // area weight of row j at [j - 1]
  std::vector<double> plm;           // row j's P_nm at [(j - 1) * triangle_size(N) + nm(n, m)]
  std::vector<double> c1, s1, c2, s2;  // first and second bank, indexed by nm(n, m)
};

struct Galdrin {
  Options opt;
  Band band;
  Grid grid;
  double start_jd = 0.0, end_jd = 0.0;
  Window win;
  std::vector<std::vector<double>> reff;  // reference field layers, per grid point
  std::vector<int> ocean;                 // ocean function: above 0 land, else ocean
  std::vector<Box> boxes;
  Harmonics h;
  // Snow reader: the first value and the baseline of every point.
  std::vector<double> snow_first, snow_base;
  bool snow_started = false;
  double last_ocean_jd = 0.0;  // epoch of the last record of the previous ocean file
  int months = 0;              // months processed by the TERLA readers

  std::string drive_name, list_name, out_name, ocean_name, ref_name, excl_name;
  std::string current;   // the input file (style 6: both names) being read
  // Every input and output of the run: the output is written under a
  // temporary name and put in place when the run completes. Declared before
  // the stream, which a run that stops thus closes before the set removes
  // its temporary file.
  klib::RunFileSet files;
  std::ofstream out;     // the load coefficient file
  // The records of `out` (coefficients, mass grids) go through `records`,
  // which counts them on a file and a pipe alike; the header goes to `out`.
  klib::CountingOutput records{out};
  klib::LeftOut left;    // input files left out after a message: the run ends non-zero

  bool excluded(double lon, double lat) const {
    for (const Box& b : boxes)
      if (b.contains(lon, lat)) return true;
    return false;
  }
};

// ---- driver (run set-up)
void run_galdrin(std::span<char* const> argv);
void rd_driv(Galdrin& g);
void write_header(Galdrin& g);
void initn(Galdrin& g);
void row_latitudes(Galdrin& g);
void read_reference(Galdrin& g, std::istream& is);
void read_ocean_function(Galdrin& g, std::istream& is);
void read_exclusion(Galdrin& g, std::istream& is);
// Writes the message and stops, unless it begins with "*".
void err_exit(std::string_view message);

// Latitudes of the grid rows by style (degrees, north to south except style 9).
std::vector<double> gaussian_latitudes(int n);  // held to 0.001 degree
std::vector<double> ocean_model_latitudes();    // style 9, south to north

// ---- field readers
struct NcBlock {
  std::vector<float> data;       // slowest dimension first, as the file stores it
  std::vector<float> time;       // time coordinate of the records read
  std::vector<std::size_t> count;  // values read per dimension, fastest first
  std::string fault;             // why the read failed (netCDF's reason)
};
// Reads `count` records ... see netcdf.cpp. start/count/stride are given fastest
// dimension first and count from 1. Returns false when any step failed, or the
// file is shorter than its header says (the message is written on standard
// output, the reason left in `fault`, nothing read kept).
bool readnetcdf(const std::string& file, const std::string& var, std::vector<long> start,
                std::vector<long> count, std::vector<long> stride, NcBlock& out);

void rd_ncep_atm(Galdrin& g);
void rd_ncep_mois(Galdrin& g);
void rd_ncep_snow(Galdrin& g);
void rd_vora_ocean(Galdrin& g);
void rd_glacier(Galdrin& g);
void terla_snow(Galdrin& g);
void terla_soil(Galdrin& g);
void terla_canopy(Galdrin& g);
double pocean(const Galdrin& g);

// ---- harmonics and output
void calc_lamda(Galdrin& g);
void calc_fac(Galdrin& g);
void get_plm(Galdrin& g);
// All P_nm(x) up to degree lmax in the order nm(n, m); dp their derivatives
// with respect to theta. inorm 1 Schmidt, 2 fully normalised, 3 unnormalised.
void plmbar(std::vector<double>& p, std::vector<double>& dp, double x, int lmax, int inorm);
void atm_coef(Galdrin& g);
void mois_coef(Galdrin& g);
void snow_coef(Galdrin& g, int mode);
void ocean_coef(Galdrin& g);
struct Glacier {
  std::vector<double> lat, lon;    // degrees
  std::vector<double> plm;         // per location, triangle_size(N) values
  std::vector<double> mass;
};
void glacier_coef(Galdrin& g, const Glacier& gl);
void csoutput(Galdrin& g, const std::array<int, 5>& label, int nrec);

}  // namespace galdrin
