#pragma once
// welmar: the occupation span of each site of an input list.
#include <span>
#include <string>

#include "lib/qobs.hpp"

namespace welmar {

// Sites of the input list held at most.
inline constexpr int max_sites = 3000;

// The epoch of a sub-file as a decimal year: "ymdh" through the calendar,
// "juld" as 1990 plus the days since JD 2447892.5 over 365.25, any other tag
// the decimal year itself.
double subfile_year(const klib::QobsEpoch& ep);

// The whole run: argv[1] the input list, argv[2] the table to write.
void run(std::span<char* const> argv);

}  // namespace welmar
