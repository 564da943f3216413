#pragma once
// Rows of the one-column table (one_column_test.cpp): the time-series, load and deformation tools' readers.
#include <vector>

#include "tests/hostile/example_edit.hpp"

namespace hostile {

inline std::vector<EditCase> series_rows() {
  return {};
}

}  // namespace hostile
