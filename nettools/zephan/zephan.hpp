#pragma once
// zephan: harmonic term columns between cosine/sine components and
// amplitude/phase.
#include <span>
#include <utility>

namespace zephan {

inline constexpr int max_values = 20;    // tag and term columns of a line
inline constexpr int max_lines = 20000;  // lines of the input, comments included

// One pair: mode 1 takes (cosine, sine) to (amplitude, phase in degrees from 0
// up to 360); any other mode takes (amplitude, phase) back.
std::pair<double, double> convert_pair(int mode, double a, double b);

// The whole run: argv[1] input, argv[2] output, argv[3] mode, argv[4] term
// columns, argv[5] tag columns.
void run(std::span<char* const> argv);

}  // namespace zephan
