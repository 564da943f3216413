#pragma once
// The velocity rows of the mapping file, the suite's exchange form for a
// velocity field, and their header line:
//   header  ('*',3X,A4,5X,A4,3X,4(4X,A2,3X),2X,A3,2X,2(5X,A2,2X),2(3X,A3,2X),4X,A4)
//           "lon" "lat" "Ve" "Vn" "Se" "Sn" "Ren" "Vu" "Su" "Reu" "Rnu" "site"
//   row     (F10.4,F9.4,4F9.3,F8.4,2F9.3,2F8.4,2X,A8)
//           longitude, latitude (degrees), east and north velocity, their
//           sigmas, east-north correlation, up velocity, its sigma, east-up
//           and north-up correlations (velocities and sigmas in mm/yr), site
// Time-series rows (offsets of a solution epoch from the apriori motion):
//   rule    100 "*"
//   header  ('*',3X,A4,4X,4(7X,A2),6X,A3,6X,A2,7X,A2,6X,A3,5X,A3,5X,A4,6X,A4,5X,A4)
//           "time" "E " "N " "Se" "Sn" "Ren" "U " "Su" "Reu" "Rnu" "site" "long" "lati"
//   row     (F14.8,4F9.2,F8.4,2F9.2,2F8.4,2X,A8,F10.4,F9.4)
//           epoch, east and north offset, their sigmas, their correlation, up
//           offset, its sigma, east-up and north-up correlations (mm), site,
//           longitude, latitude (degrees)
// Lines beginning with "*" are header and frame-term lines. A reader takes as
// a row only a line that begins with a blank and holds more than one
// character.
#include <iosfwd>
#include <string>
#include <string_view>

#include "lib/record.hpp"

namespace klib {

struct MapRow {
  double lon = 0.0, lat = 0.0;  // degrees
  double ve = 0.0, vn = 0.0;    // mm/yr
  double se = 0.0, sn = 0.0;    // mm/yr
  double ren = 0.0;
  double vu = 0.0, su = 0.0;    // mm/yr
  double reu = 0.0, rnu = 0.0;
  std::string site;             // 8 characters
};

void write_map_header(std::ostream& os);
void write_map_row(std::ostream& os, const MapRow& row);

struct SeriesRow {
  double epoch = 0.0;          // decimal year
  double e = 0.0, n = 0.0;     // mm
  double se = 0.0, sn = 0.0;   // mm
  double ren = 0.0;
  double u = 0.0, su = 0.0;    // mm
  double reu = 0.0, rnu = 0.0;
  std::string site;            // 8 characters
  double lon = 0.0, lat = 0.0; // degrees
};

// The column line of the time-series rows (the caller writes the rule and
// its own header line before it).
void write_series_header(std::ostream& os);
void write_series_row(std::ostream& os, const SeriesRow& row);

// True for a line a reader takes as a row: a blank in column 1 and more than
// one character. A line that a tab begins is a row whose columns the tab
// moves: read, it fails on the tab.
bool is_map_row_line(std::string_view line);
// The words of a row read as words (blank-separated): a velocity row holds
// 12, 14 with its span (lib/mapcov.hpp); a time-series row 11, 13 with the
// site's longitude and latitude after its name. A row of more words (other
// than the longer form) holds a number split by a blank and stops the run
// naming rr's file and line (form_words, lib/listwords.hpp); a shorter row
// is the reader's to judge. Returns the row's word count.
int velocity_row_words(const RecordReader& rr, std::string_view line);
int series_row_words(const RecordReader& rr, std::string_view line);
// The word of a velocity row of `words` words (velocity_row_words) that
// holds its site name: word 12 of a row with its span (14 words), else the
// last word.
int velocity_row_site_word(int words);
// The same for a reader that reads a row's first seven numbers and its site
// name, a shorter row naming its site by its last word (sarnet formats 1
// and 4, rostavi): a row of 2 to 7 words, or whose last word is a number (a
// comment word among its values, "... -0.0355 # 12.1 ..."), lacks a value
// that is read, and the run stops naming rr's file and line:
//   " error reading <file> at line <n>: a mapping velocity row holds <k>
//     words where its form holds 12 or 14: word <k+1>, a value it reads, is
//     missing[ (a comment begins before it)]: '<line>'"
// (a number for the name: "... its last word, read as its site name, is a
// number"); so does a row of one word that is a number. Returns 0 for a
// line that is no row (no words, or one word that is no number: a
// heading).
int velocity_row_site_word(const RecordReader& rr, std::string_view line, int words);
// The same for a time-series row of `words` words (series_row_words) read
// as its first six numbers and its site name, word 11 or the last word
// (sarnet formats 5 and 7): a row of 2 to 6 words, or whose name word is a
// number, stops alike.
int series_row_site_word(const RecordReader& rr, std::string_view line, int words);
// Decodes a velocity row; the result says which field could not be read.
ReadResult read_map_row(std::string_view line, MapRow& row);
// The ranges of a row's values (lib/ranges.hpp): longitude, latitude,
// velocities, sigmas and correlations. A value beyond them stops the run
// naming the file, the line and the value.
void check_map_row(const MapRow& row, std::string_view file, long line);
// The site name of a row of a file stands in its field, columns 100-107,
// after the two blank columns 98-99: a name one column early (its first
// character in column 99) would be read without it ("FRI_GPS" for
// "AFRI_GPS"), one a column late (column 100 blank) without its last. The
// run stops naming the file, the line and the column where the name
// begins. A row that ends before column 100 is not looked at here.
void check_map_row_name(std::string_view line, std::string_view file, long line_no);

}  // namespace klib
