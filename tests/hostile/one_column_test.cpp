// A number one column off its field, in every reader of a file a user
// brings: read by its columns it would lose a sign or a digit, or be glued
// onto the number of the field it slipped into, and the run would go on with
// a wrong value. So would every field after a tab, which moves the columns
// after it. Each row is a program's example with one line moved by a column
// or holding a tab (the line as written, the line edited); the run stops,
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

// What cannot belong to a number (punctuation) in a column a layout keeps
// blank passes, as the layout passes the column over, and so does a tab
// after the last field read (a comment after a count): the file reads as it
// does without it, the same outputs (but for the character itself where an
// output copies the line's text) and the same standard output (which holds
// the row's parts).
class PunctuationInBlankColumn : public ::testing::TestWithParam<hostile::EditCase> {};

TEST_P(PunctuationInBlankColumn, ReadsAsWithoutIt) { hostile::expect_reads_as_without_edit(GetParam()); }

std::vector<hostile::EditCase> punctuation_rows() {
  std::vector<hostile::EditCase> rows = hostile::series_punctuation_rows();
  for (const auto& r : hostile::nettools_punctuation_rows()) rows.push_back(r);
  for (const auto& r : hostile::converter_punctuation_rows()) rows.push_back(r);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Readers, PunctuationInBlankColumn, ::testing::ValuesIn(punctuation_rows()),
                         hostile::case_name);

}  // namespace
