// The layout parser and the record writer.
//
// The expected texts of the two generated tables (tests/lib/data/
// record_writer_cases.txt, read at run time) were written by gfortran from the
// same layouts and values; tests/lib/tools/gen_record_cases.py regenerates
// them. The tests themselves need no Fortran.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/layout.hpp"
#include "lib/record.hpp"
#include "tests/support/program_run.hpp"

namespace {

using klib::Item;

// One case of a generated table: the layout, its items and the records.
struct WriterCase {
  std::string layout;
  std::vector<std::string> texts;  // the text items, which items refer to
  std::vector<Item> items;
  std::string expected;  // records separated by '\n'
  int line = 0;          // of the layout line in the data file
};

// The cases of table `name` in the data file (see its head for the form).
std::vector<WriterCase> load_cases(const std::string& name) {
  const std::string path = testsupport::test_dir().string() + "/lib/data/record_writer_cases.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  struct Value {
    char kind;
    std::string text;
  };
  std::vector<WriterCase> out;
  std::vector<Value> values;
  std::vector<std::string> records;
  bool in_table = false;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_table = line == "[" + name + "]";
      continue;
    }
    if (!in_table) continue;
    const std::string rest = line.size() > 2 ? line.substr(2) : "";
    if (line.rfind("layout ", 0) == 0) {
      out.emplace_back();
      out.back().layout = line.substr(7);
      out.back().line = n;
      values.clear();
      records.clear();
    } else if (line == "end") {
      // The items are made once the texts they refer to stay in place.
      WriterCase& c = out.back();
      for (const Value& v : values)
        if (v.kind == 's') c.texts.push_back(v.text);
      std::size_t t = 0;
      for (const Value& v : values) {
        switch (v.kind) {
          case 'i': c.items.emplace_back(std::strtoll(v.text.c_str(), nullptr, 10)); break;
          case 'r': c.items.emplace_back(std::strtod(v.text.c_str(), nullptr)); break;
          case 'f': c.items.emplace_back(std::strtof(v.text.c_str(), nullptr)); break;
          default: c.items.emplace_back(std::string_view(c.texts[t++])); break;
        }
      }
      for (std::size_t r = 0; r < records.size(); ++r) c.expected += (r ? "\n" : "") + records[r];
    } else if (line[0] == '=') {
      records.push_back(rest);
    } else if (line.size() >= 2 && line[1] == ' ' && std::string("irfs").find(line[0]) != std::string::npos) {
      values.push_back({line[0], rest});
    } else {
      ADD_FAILURE() << path << " line " << n << ": " << line;
    }
  }
  return out;
}

// Every descriptor, overflow, scale factors, rounding at a half, negative
// zero, repeat groups, ':' and format reversion.
TEST(RecordWriter, MatchesTheFortranRunTime) {
  const std::vector<WriterCase> cases = load_cases("writer cases");
  ASSERT_FALSE(cases.empty());
  for (const WriterCase& c : cases) {
    EXPECT_EQ(klib::format(c.layout, c.items), c.expected) << "layout " << c.layout << " (line " << c.line << ")";
  }
}

TEST(RecordWriter, EveryLayoutInUseParsesAndWritesAsFortranDoes) {
  const std::vector<WriterCase> cases = load_cases("layouts in use");
  ASSERT_FALSE(cases.empty());
  for (const WriterCase& c : cases) {
    ASSERT_NO_THROW(klib::Layout{c.layout}) << c.layout;
    EXPECT_EQ(klib::format(c.layout, c.items), c.expected) << "layout " << c.layout << " (line " << c.line << ")";
  }
}

TEST(RecordWriter, RecordsComeBackOneByOne) {
  std::vector<Item> items = {1, 2.5, "x"};
  EXPECT_EQ(klib::format_records("(i2,/,f4.1,/,a)", items), (std::vector<std::string>{" 1", " 2.5", "x"}));
  // A write with no items still makes one (empty) record.
  EXPECT_EQ(klib::format_records("(2x)", {}), (std::vector<std::string>{""}));
  // A trailing "/" ends the last record and starts an empty one.
  EXPECT_EQ(klib::format_records("(a,/)", {"x"}), (std::vector<std::string>{"x", ""}));
  // Text items may hold a line end without splitting the record.
  std::string nl = "a\nb";
  EXPECT_EQ(klib::format_records("(a)", {std::string_view(nl)}), (std::vector<std::string>{"a\nb"}));
}

TEST(RecordWriter, WriteRecEndsEveryRecordWithALineEnd) {
  std::ostringstream os;
  klib::write_rec(os, "(i2,/,i2)", {1, 2});
  klib::write_rec(os, "(2x)", {});
  klib::Layout row("(I4,'. ',800(5(1X,1P,D23.16),:,/,6X))");
  std::vector<Item> items = {1, 1.0, 2.0};
  klib::write_rec(os, row, items);
  klib::write_rec(os, row, items);
  EXPECT_EQ(os.str(),
            " 1\n 2\n\n"
            "   1.   1.0000000000000000D+00  2.0000000000000000D+00\n"
            "   1.   1.0000000000000000D+00  2.0000000000000000D+00\n");
}

TEST(RecordWriter, ScaleFactorHoldsAcrossRecordsOfOneWriteOnly) {
  // The scale factor stays through "/" and reversion, and each write starts at 0P.
  EXPECT_EQ(klib::format("(1p,e10.2,/,e10.2)", {1.5, 2.5}), "  1.50E+00\n  2.50E+00");
  EXPECT_EQ(klib::format("(1p,e10.2)", {1.5, 2.5}), "  1.50E+00\n  2.50E+00");
  klib::Layout l("(f6.2,1p)");
  std::vector<Item> one = {1.5};
  EXPECT_EQ(klib::format_records(l, one), std::vector<std::string>{"  1.50"});
  EXPECT_EQ(klib::format_records(l, one), std::vector<std::string>{"  1.50"});
}

TEST(RecordWriter, ScaleFactorOutsideTheDigitsWritesAsterisks) {
  // kP with Ew.d needs -d < k < d+2; outside that the field cannot hold the value.
  EXPECT_EQ(klib::format("(6pe12.4,'|',-4pe12.4,'|',5pe12.4)", {1.234, 1.234, 1.234}),
            "************|************|  12340.E-04");
}

TEST(RecordWriter, IntegerItemsGoToRealDescriptors) {
  EXPECT_EQ(klib::format("(f6.1,e10.3)", {12, -3}), "  12.0-0.300E+01");
  EXPECT_EQ(klib::format("(f6.1)", {std::size_t{7}}), "   7.0");
}

TEST(RecordWriter, FloatItemsKeepTheirSinglePrecisionValue) {
  EXPECT_EQ(klib::format("(f12.9)", {0.1f}), " 0.100000001");
}

TEST(RecordWriter, WideFieldsAndLongTexts) {
  std::string longtext(700, 'z');
  EXPECT_EQ(klib::format("(a)", {std::string_view(longtext)}), longtext);
  EXPECT_EQ(klib::format("(a600)", {"x"}), std::string(599, ' ') + "x");
  EXPECT_EQ(klib::format("(f600.1)", {1.5}), std::string(597, ' ') + "1.5");
  EXPECT_EQ(klib::format("(i600)", {-4}), std::string(598, ' ') + "-4");
}

TEST(RecordWriter, MismatchedItemsAreRejected) {
  const struct {
    const char* layout;
    std::vector<Item> items;
  } bad[] = {
      {"(i4)", {"text"}},
      {"(i4)", {1.5}},
      {"(f8.2)", {"text"}},
      {"(a4)", {4}},
      {"(a4)", {4.5}},
      // Reversion with nothing to take the items left.
      {"('x')", {1}},
  };
  for (const auto& b : bad) {
    EXPECT_THROW(klib::format(b.layout, b.items), std::invalid_argument) << b.layout;
  }
}

TEST(RecordWriter, LimitsOfTheRecordLayer) {
  // Exponent digits up to the limit are written as gfortran writes them.
  EXPECT_EQ(klib::format("('|',e30.4e9,'|')", {1.234e5}), "|             0.1234E+000000006|");
  EXPECT_EQ(klib::format("('|',e20.4e9,'|')", {-1.234e-300}), "|  -0.1234E-000000299|");
  EXPECT_EQ(klib::format("('|',g20.4e9,'|')", {3.5}), "|    3.500           |");
  const std::string deep = std::string(klib::kMaxLayoutDepth, '(') + "i4" + std::string(klib::kMaxLayoutDepth, ')');
  EXPECT_EQ(klib::format("(" + deep + ")", {7}), "   7");
  const std::string too_deep = "(" + deep + ")";
  // Beyond the limits: refused with a message, never an overrun, an endless
  // loop or a huge allocation.
  const std::string refused[] = {
      "(e40.4e15)", "(g40.4e10)", "(" + too_deep + ")",
      "(1000000(1000000(1000000X)))", "(1000000(1000000X),'a')", "(1000000(2('')))", "(1000(999/))",
  };
  for (const std::string& layout : refused) {
    try {
      klib::Layout l(layout);
      ADD_FAILURE() << layout << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("bad layout"), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(klib::Layout("(1000(998/))"));  // exactly the limit of steps
  // A record longer than the limit, from a position or a text.
  EXPECT_THROW(klib::format("(1000000x,'a')", {}), std::invalid_argument);
  const std::string long_text(klib::kMaxRecordLength + 1, 'a');
  EXPECT_THROW(klib::format("(a)", {long_text}), std::invalid_argument);
  EXPECT_EQ(klib::format("(a)", {std::string_view(long_text).substr(1)}).size(), klib::kMaxRecordLength);
}

TEST(LayoutParser, MalformedLayoutsThrow) {
  const char* bad[] = {
      "",        "i4",     "(i4",      "(i4))",   "((i4)",  "(q4)",   "(f8)",    "(e10)",    "(d10.)",
      "(i)",     "(f.2)",  "('abc)",   "(3'x')",  "(5H ab)", "(a,,a)", "(a,)",    "(,a)",     "(0(a))",
      "(i4 jk)", "(-1x)",  "(t0)",     "(tl)",    "(f0.2)", "(i0)",   "(a0)",    "(3:)",     "(p)",
      "(0/)",    "(e10.4e0)", "(2x) a", "(x)(y)",
  };
  for (const char* text : bad) {
    EXPECT_THROW(klib::Layout{text}, std::invalid_argument) << text;
  }
}

TEST(LayoutParser, BuildsTheTreeAndTheReversionPoint) {
  klib::Layout l(" ( I4 , '. ' , 800 ( 5 ( 1X , 1P , D23.16 ) , : , / , 6X ) ) ");
  const klib::LayoutNode& root = l.root();
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].kind, klib::LayoutKind::i);
  EXPECT_EQ(root.children[0].w, 4);
  EXPECT_EQ(root.children[1].text, ". ");
  const klib::LayoutNode& rows = root.children[2];
  EXPECT_EQ(rows.kind, klib::LayoutKind::group);
  EXPECT_EQ(rows.repeat, 800);
  ASSERT_EQ(rows.children.size(), 4u);
  const klib::LayoutNode& row = rows.children[0];
  EXPECT_EQ(row.repeat, 5);
  ASSERT_EQ(row.children.size(), 3u);
  EXPECT_EQ(row.children[1].kind, klib::LayoutKind::scale);
  EXPECT_EQ(row.children[1].w, 1);
  EXPECT_EQ(row.children[2].kind, klib::LayoutKind::d);
  EXPECT_EQ(row.children[2].w, 23);
  EXPECT_EQ(row.children[2].d, 16);
  EXPECT_EQ(rows.children[1].kind, klib::LayoutKind::colon);
  EXPECT_EQ(rows.children[2].kind, klib::LayoutKind::slash);
  EXPECT_EQ(root.program[root.revert].kind, klib::LayoutKind::group_begin);
  EXPECT_EQ(root.program[root.revert].repeat, 800);
  EXPECT_TRUE(root.revert_has_data);

  // Without a group, reversion starts at the beginning.
  EXPECT_EQ(klib::Layout("(i4,f8.2)").root().revert, 0u);
  // Hollerith text keeps its blanks and its case; descriptors take either case.
  klib::Layout h("(2H a,1pE12.4e3,A)");
  EXPECT_EQ(h.root().children[0].text, " a");
  EXPECT_EQ(h.root().children[1].w, 1);
  EXPECT_EQ(h.root().children[2].kind, klib::LayoutKind::e);
  EXPECT_EQ(h.root().children[2].e, 3);
  EXPECT_EQ(h.root().children[3].w, -1);
  EXPECT_EQ(h.text(), "(2H a,1pE12.4e3,A)");
}

}  // namespace
