#pragma once
// The named rows of the datum table that geotab looks names up in, for what
// lists them (docs/formats/datums.md prints them).
#include <span>

#include "lib/datum.hpp"

namespace klib {

// A named row: the name as matched in upper and in lower case (six
// characters, five-letter names with a trailing blank) and its values.
// WGS84 is the default and has no row.
struct DatumRow {
  const char* upper;
  const char* lower;
  Datum datum;
};

std::span<const DatumRow> datum_rows();

}  // namespace klib
