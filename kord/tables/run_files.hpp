#pragma once
// The open files of a run. A program-wide table of kord (kord/tables.hpp).
#include <fstream>
#include <optional>
#include <string>
#include "lib/drive.hpp"
#include "lib/run_files.hpp"

#include "kord/tables/capacity.hpp"

namespace kord {

// A file of the run with the name it was opened under (for messages).
template <class Stream>
struct NamedFile {
  Stream s;
  std::string name;
  bool is_open() const { return s.is_open(); }
};

struct RunFiles {
  // Every input and output of the run: the outputs are written under
  // temporary names and put in place at the normal stop. Declared before
  // the streams, which a run that stops thus closes before the set removes
  // their temporary files.
  klib::RunFileSet set;
  std::string drive_name;                 // first command-line argument
  std::optional<klib::DriveFile> drive;   // the drive file
  NamedFile<std::ifstream> net;           // "priori"
  NamedFile<std::ifstream> in_list;       // "in_list"
  NamedFile<std::ifstream> co_seis;       // "co_seis"
  NamedFile<std::ifstream> post_seis;     // "post_seis"
  NamedFile<std::ifstream> abandon;       // "abandon"
  NamedFile<std::ofstream> output;        // "output": the report
  NamedFile<std::ofstream> mapping;       // "mapping"
  NamedFile<std::ifstream> offset;        // "offset"
  NamedFile<std::ofstream> strain_file;   // "strain_file"
  NamedFile<std::ifstream> strain_list;   // "strain_list"
  NamedFile<std::ofstream> gamma;         // "gamma_file"
  NamedFile<std::ofstream> gmt;           // "GMT file"
  NamedFile<std::ofstream> deform;        // "deform"
  NamedFile<std::ofstream> baseline;      // "baseline"
  NamedFile<std::ofstream> modif;         // "modif"
  NamedFile<std::ifstream> utpm;          // "utpm"
  NamedFile<std::ifstream> leap;          // "leap"
  NamedFile<std::ofstream> screen;        // "screen"
  NamedFile<std::ifstream> quasi_in;      // "quasi" word 1
  NamedFile<std::ofstream> quasi_out;     // "quasi" word 2
  NamedFile<std::ifstream> reweig;        // "reweig"
  NamedFile<std::ifstream> internal;      // "internal"
  NamedFile<std::ifstream> phase_center;  // "phase_center"
  NamedFile<std::ifstream> seasonal;      // "seasonal"
};

}  // namespace kord
