// A number one column off its field, in every reader of a file a user
// brings: read by its columns it would lose a sign or a digit, or be glued
// onto the number of the field it slipped into, and the run would go on with
// a wrong value. Each row is a program's example with one line moved by a
// column (the line as written, the line one column off); the run stops,
// naming the file, the line and the columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/hostile/one_column_converters.hpp"
#include "tests/hostile/one_column_fields.hpp"
#include "tests/hostile/one_column_nettools.hpp"
#include "tests/hostile/one_column_series.hpp"
#include "tests/support/program_run.hpp"

namespace {

class OneColumnOff : public ::testing::TestWithParam<hostile::EditCase> {};

TEST_P(OneColumnOff, StopsNamingFileLineAndColumns) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

std::vector<hostile::EditCase> every_row() {
  std::vector<hostile::EditCase> rows;
  for (auto part : {hostile::field_rows(), hostile::nettools_rows(), hostile::series_rows(),
                    hostile::converter_rows()})
    rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Readers, OneColumnOff, ::testing::ValuesIn(every_row()), hostile::case_name);

}  // namespace
