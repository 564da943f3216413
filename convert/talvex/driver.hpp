#pragma once
// The converter driver: drive file, side lists, and one conversion per line
// of the input list.
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>

#include "convert/talvex/tables.hpp"
#include "lib/drive.hpp"

namespace talvex {

// The list files the drive file names, open while the driver reads them.
struct ListFiles {
  std::ifstream in_list, drop, rename, decon;
};

// Style code of an "in_style" value (0 when none matches).
int style_code(std::string_view value);

// Reader form of style "bernese" from the words of its "in_style" value.
BerneseForm bernese_form(std::string_view value);

// Reads the drive-file keywords into run and opens the lists they name.
// Messages go to log.
void rd_driv(klib::DriveFile& drive, Run& run, ListFiles& files, std::ostream& log);

// Drop-site list: a count "(i6)", then names (the first word of each record).
void read_drop_list(std::istream& is, const std::string& file_name, SitOpt& sitopt);
// Site rename list: a count "(i5)", kept as given, then lines of old name,
// new name and optional dx, dy, dz (metres).
void read_rename_list(std::istream& is, const std::string& file_name, SitOpt& sitopt);

// The whole run; argv as main receives it.
void run_talvex(std::span<char* const> argv);

}  // namespace talvex
