#pragma once
// Ranges of the values read from files, and the guard that keeps numbers that
// are not finite out of result files. (Defined with the record layer:
// lib/record_reader.cpp, lib/record_write.cpp, lib/record_free.cpp.)
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "lib/record.hpp"

namespace klib {

// Values with a physical range: each kind has bounds no real data reaches and
// that keep every product of the suite finite (squares, sums over thousands
// of sites, a covariance times a weight, a velocity times the years of a
// run). checked_value stops the run (input_error: the file, the line and the
// value) unless the value is finite and within the bounds of its kind; it
// returns the value. `what` names the value in the message ("the X
// coordinate").
//   coordinate   |v| <= 1e8      metres: positions, radii, lengths, heights,
//                                the values of quasi-observations (about 16
//                                Earth radii)
//   offset       |v| <= 1e7      antenna offsets, jumps, site offsets (m, or
//                                mm where a file gives millimetres)
//   velocity     |v| <= 1e6      per year (m/yr, or mm/yr)
//   sigma        |v| <= 1e8      standard deviations, in the unit of their value
//   variance     |v| <= 1e16     covariance elements (a sigma squared)
//   weight       |v| <= 1e10     weight factors and scales of a covariance
//   correlation  |v| <= 1e3      correlation coefficients (a real one is
//                                within 1; files round)
//   epoch        0 <= v <= 9999  decimal years (as checked_year)
//   latitude     |v| <= 90       degrees
//   longitude    |v| <= 360      degrees (east or west, from 0 to 360 or
//                                from -180 to 180, as the files give them)
//   arc_part     0 <= v <= 60    minutes and seconds of an angle written as
//                                degrees, minutes and seconds (60 seconds
//                                appear where a writer rounded without carry)
//   angle        |v| <= 360      other angles in degrees, such as the phase of
//                                a harmonic term (within a turn either way)
//   load         |v| <= 1e20     surface-load values: a field value in the
//                                unit of its file (a pressure in Pa, a water
//                                column, a mass per area), a point mass in kg
//                                or the factor that scales a series of them
//                                (the ice of a whole ice sheet is about
//                                2.5e19 kg)
//   normal       |v| <= 1e30     elements of normal equations (the matrix and
//                                the right-hand side: weights of tightly
//                                constrained parameters summed over many
//                                observations; their products stay finite)
enum class Quantity {
  coordinate,
  offset,
  velocity,
  sigma,
  variance,
  weight,
  correlation,
  epoch,
  latitude,
  longitude,
  arc_part,
  angle,
  load,
  normal
};
struct QuantityRange {
  std::string_view kind;  // as the message names it ("a velocity (per year)")
  double lo;
  double hi;
};
const QuantityRange& quantity_range(Quantity q);
// Whether v is finite and within the bounds of its kind.
bool in_range(double v, Quantity q);
// "<what> is not <kind> from <lo> to <hi>: <v>", for readers of files
// without lines (binary files) that give their own place.
std::string out_of_range_text(double v, Quantity q, std::string_view what);
double checked_value(double v, Quantity q, std::string_view file, long line, std::string_view what);
double checked_value(double v, Quantity q, const RecordReader& rr, std::string_view what);
// Every element of values, as checked_value.
void checked_values(std::span<const double> values, Quantity q, std::string_view file, long line,
                    std::string_view what);

// An angle given as degrees, minutes and seconds: the minutes and seconds
// checked as arc_part, then the angle (negated when `negative`) as `kind`
// (latitude or longitude); returns the angle in degrees. `what` names the
// angle ("the latitude of ABCD_GPS").
double checked_dms(double deg, double min, double sec, bool negative, Quantity kind, std::string_view file,
                   long line, std::string_view what);

// A result file never holds a number that is not finite: write_rec and
// write_free stop the run (non_finite_result) on a real item that is NaN or
// infinite, unless they write on the screen (standard output or error), where
// a message may show such a value. format, format_records and format_free
// only format; text formatted for a file goes through format_result
// (lib/record.hpp), which checks as write_rec does.
bool is_screen(const std::ostream& os);
// The name of the output a stream writes (RunFileSet::open names its streams
// so), for the messages of the writers; empty for a stream not named. A
// counting stream (lib/record_count.hpp) gives the name of its target.
void name_output(std::ostream& os, std::string_view name);
std::string_view output_name(const std::ostream& os);
// Stops the run: " a result that is not a finite number (NaN) would be
// written[ to <file>]: item <item> after "<record so far>" (layout <layout>)":
// the text before the item names the quantity.
[[noreturn]] void non_finite_result(double x, std::size_t item, std::string_view record, std::string_view layout,
                                    std::string_view file = {});
// A value computed for a result file outside the record layer: returns x
// when finite, otherwise stops the run: " a result that is not a finite
// number (NaN) would be written[ to <file>]: <what>".
double finite_result(double x, std::string_view what, std::string_view file = {});

}  // namespace klib
