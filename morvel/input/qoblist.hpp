#pragma once
// The qob list: the quasi-observation files of the run, in filtering order,
// each with its type, correction code, weight factor and group; and the
// correction bits of a file.
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "morvel/tables.hpp"

namespace morvel {

// Reads the qob list from `is` (`file_name` names it in messages) into qob and
// sets glbp(15) to its number of files. A count that does not read, more than
// max_qob_files files, fewer records than the count, a record longer than 128
// characters, a name longer than 96 characters or a word that does not read
// stops the run with the file and the line. A line after the files the
// count announces is named on the streams of `notes`.
void get_qobfil_list(std::istream& is, const std::string& file_name, Glbp& glbp, const Categ& categ,
                     QobList& qob, std::span<std::ostream* const> notes = {});

// Bits of a correction code into bits(1..n): a value below 2 whole in bits(1),
// otherwise its binary digits, least significant first, at most n of them.
void de_bit(int n, int value, std::span<int> bits);

// Number of files of the job that starts at file i: up to, not including, the
// next file whose correction code has the bit of value 4, or to the end of the
// list; with filtering mode 2 every file from i to the end. The one rule of
// the run's jobs: the pre-cleaning pass of every job takes its files from it.
int job_extent(const QobList& qob, int i, int filtering);

// The file names of a qob list, read leniently (get_qobfil_list reports the
// list's faults): what the list can be made of. The stream is rewound.
std::vector<std::string> qob_file_names(std::istream& is, const std::string& file_name);

}  // namespace morvel
