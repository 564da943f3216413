#pragma once
// Rows of the one-column table (one_column_test.cpp): the converters', the second filter's and the quasi-observation readers.
#include <vector>

#include "tests/hostile/example_edit.hpp"

namespace hostile {

inline std::vector<EditCase> converter_rows() {
  return {};
}

}  // namespace hostile
