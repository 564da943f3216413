#pragma once
// dovrel: builds a V3 net file from a coordinate file of another package.
//
// dovrel <infile> <outfile> <style> <frame> <format>
// The main routine writes the net-file header and hands the input and the
// net file to the reader of the style; each reader writes one V3 record per
// station (the IPGP reader writes comment lines, see rd_ipgp_net).
#include <array>
#include <map>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/netfile.hpp"
#include "lib/unmatched.hpp"

namespace dovrel {

// Ellipsoid and origin shift of the datum: semi-major axis (m), inverse
// flattening, dx, dy, dz (m).
struct Frm {
  double semi = 6378137.0;
  double finv = 298.257223563;
  double dx = 0.0, dy = 0.0, dz = 0.0;
};

// The net file's name and the site names written so far by the readers that
// check their names for duplicates.
struct Netf {
  static constexpr int capacity = 3000;
  std::string name;
  std::vector<std::string> sites;
  // Stops the run when one more name would not fit; called before a record
  // whose name enters the list is written.
  void check_room() const;
  void enter(const std::string& site);

  // Every record the run writes, by its site name: the line of the input
  // it stands on (its first line) and its span. A site written again with
  // a span that meets an earlier one's is named (repeated_record_text),
  // whatever the style; so is a name that differs from one met before in
  // the case of its letters alone (case_twin_text): names are matched as
  // written, and such a name is another site.
  struct Written {
    long line = 0;
    double t1 = 0.0, t2 = 0.0;
  };
  std::map<std::string, std::vector<Written>> written;
  klib::CaseTwins twins;
  // The warning lines of a record of `site` read from `file` at `line`
  // (one per line, empty when there is none); the record is noted.
  std::string note_record(const std::string& file, long line, const std::string& site, double t1, double t2);
  // The warning line of a site name met in `file` at `line` that differs
  // from one met before in the case of its letters alone, or "".
  std::string note_name(const std::string& file, long line, const std::string& site);
};

// Run-wide tables of one dovrel run.
struct Tables {
  Frm frm;
  Netf netf;
};

// Input styles. There is no style 7; the synthetic list has no number of its own.
inline constexpr int style_syn = 15;
// The style selected by the third argument: each lower-case keyword must equal
// the whole argument, each upper-case one too, except "USGS" and "IPGP", which
// are compared with the first four characters only. The last match holds;
// "syn_vol"/"SYN_VOL" is tried last; no match gives 1 (gd file).
int style_of(std::string_view arg);
// The lower-case keyword of a style ("prawl" for style 1, the default).
std::string style_name(int style);
// The station records among the lines a reader wrote: every line, less the
// reference-epoch line the IPGP reader (style 4) writes first.
long records_written(std::string_view body, int style);
// Whether the style reads its input through the record layout of argument 5.
bool style_uses_layout(int style);

// Copies the first n characters of `in` into `out`, each blank replaced by
// `fill`: in mode 2 only the blanks up to the last non-blank character, in any
// other mode all of them. Returns the length of `in` without trailing blanks.
int remedy_space(std::string_view in, std::string& out, int n, char fill, int mode);

// When and by whom the header is written.
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string user;
  static Stamp now();
};
// The net-file header: rule, datum, "Format: V30", source file, time,
// operator, "*" and the column titles.
void head(std::ostream& os, std::string_view source, std::string_view datum, const Stamp& stamp);

// The whole run.
void run(std::span<char* const> argv);

// ------------------------------------------------------------ readers
// Every reader reads `in` (named `in_name` in messages) and writes on `out`.
void rd_prawl_net(std::istream& in, const std::string& in_name, std::ostream& out,
                  std::string& layout, double& epoch, Netf& netf);
void rd_glbk_net(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                 Netf& netf);
void rd_usgs_net(std::istream& in, const std::string& in_name, std::ostream& out,
                 std::string& layout, double epoch, Netf& netf);
void rd_ipgp_net(std::istream& in, const std::string& in_name, std::ostream& out, Frm& frm,
                 Netf& netf);
void rd_bb_net(std::istream& in, const std::string& in_name, std::ostream& out, std::string& layout,
               double epoch, Netf& netf);
void rd_berne_net(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                  Netf& netf);
void rd_sinex_net(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                  Netf& netf);
void rd_lfile(std::istream& in, const std::string& in_name, std::ostream& out, std::string& layout,
              const Frm& frm, Netf& netf);
void rd_stainfo(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                Netf& netf);
void rd_sta_pos(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                Netf& netf);
void rd_kord_out(std::istream& in, const std::string& in_name, std::ostream& out, Netf& netf);
void rd_itrf_txt(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                 Netf& netf);
void rd_sopac_v(std::istream& in, const std::string& in_name, std::ostream& out, Netf& netf);
void rd_syn(std::istream& in, const std::string& in_name, std::ostream& out, Netf& netf);

// ------------------------------------------------------------ IPGP map projection
// Inverse transverse Mercator (central meridian 45 degrees east, scale 0.9996,
// false easting 500000 m, Clarke 1880 ellipsoid): easting, northing (m) to
// longitude and latitude in grads; the hemisphere factor is set to 1.
void utmgeo(double easting, double northing, double& lon, double& lat, int& hemisphere);
// Meridian arc (m) from the equator to latitude phi (radians) on that ellipsoid.
double arcme(double phi);
// Longitude, latitude (grads) and height (m) on that ellipsoid to X, Y, Z (m).
void geocentr(double lon, double lat, double h, double& x, double& y, double& z);
// X, Y, Z to longitude, latitude (grads) and height on the ellipsoid of polar
// radius of curvature c and second eccentricity squared ep2 (closed form).
void centrgeo(double c, double ep2, double x, double y, double z, double& lon, double& lat,
              double& h);

// ------------------------------------------------------------ shared by the readers
// Latitude (radians) as letter "N" (0 or more) or "S" and the absolute value's
// truncated degrees and minutes and seconds.
klib::NetAngle latitude_angle(double lat);
// A longitude given as whole degrees, whole minutes and seconds in 0 to 360
// degrees east, written as a west longitude 360 - lambda: seconds 60 - s,
// minutes 59 - m, degrees 359 - d with the carries; 0 gives "W" 0 0 0.
klib::NetAngle west_longitude(int d, int m, double s);
// The same from a longitude in radians (split by rtodms).
klib::NetAngle west_longitude(double lon);
// A longitude in degrees reduced into [0, 360).
double reduce_longitude(double lon_deg);

}  // namespace dovrel
