// The reference in docs/ against the code: every program has its page, the
// index links it and every format page, links lead to pages and headings
// that exist, and each keyword list of a page is the one the program's
// keyword table prints; so are the tables of morvel's parameter types, the
// datums and hesket's plates. Run with KORD_UPDATE_DOCS=1 to write the lists
// anew from the tables (then review the change and commit it).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/talvex/keywords.hpp"
#include "convert/tavisk/keywords.hpp"
#include "deform/kelvard/keywords.hpp"
#include "deform/sarnet/keywords.hpp"
#include "kord/keywords.hpp"
#include "loads/galdrin/keywords.hpp"
#include "lib/datum_table.hpp"
#include "loads/murvane/keywords.hpp"
#include "morvel/keywords.hpp"
#include "morvel/param_types.hpp"
#include "nettools/hesket/hesket.hpp"
#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"
#include "tests/programs/statements.hpp"
#include "tseries/keywords.hpp"
#include "velcov/brisken/keywords.hpp"

namespace {

namespace fs = std::filesystem;

const klib::KeywordTable tables[] = {
    kord::keyword_table,    morvel::keyword_table,  tseries::keyword_table,  talvex::keyword_table,
    tavisk::keyword_table,  sarnet::keyword_table,  kelvard::keyword_table,  brisken::keyword_table,
    galdrin::keyword_table, murvane::keyword_table,
};

constexpr std::string_view begin_mark = "<!-- keyword table: begin";
constexpr std::string_view end_mark = "<!-- keyword table: end -->";

using testsupport::docs_dir;
using testsupport::single_blanks;
using testsupport::Statement;

fs::path page_of(std::string_view program) {
  return docs_dir() / "programs" / (std::string(program) + ".md");
}

// The page with its keyword list replaced by the table's; empty when the page
// has no markers.
std::string with_table(const std::string& page, const klib::KeywordTable& t) {
  const std::size_t b = page.find(begin_mark);
  const std::size_t e = page.find(end_mark);
  if (b == std::string::npos || e == std::string::npos || e < b) return {};
  const std::size_t after_begin = page.find('\n', b) + 1;
  return page.substr(0, after_begin) + klib::keywords_markdown(t.keys) + page.substr(e);
}

// Compares a page with what it should hold; with KORD_UPDATE_DOCS set,
// writes it instead.
void check_page(const fs::path& page, const std::string& text, const std::string& expected, std::string_view what) {
  if (std::getenv("KORD_UPDATE_DOCS") != nullptr && expected != text) {
    std::ofstream(page, std::ios::binary) << expected;
    return;
  }
  EXPECT_TRUE(expected == text) << page << " differs from " << what
                                << " (run the docs test with KORD_UPDATE_DOCS=1): "
                                << testsupport::first_difference(expected, text);
}

TEST(Docs, KeywordListsAreTheProgramsTables) {
  for (const klib::KeywordTable& t : tables) {
    const fs::path page = page_of(t.program);
    ASSERT_TRUE(fs::exists(page)) << page;
    const std::string text = testsupport::slurp(page);
    const std::string expected = with_table(text, t);
    ASSERT_FALSE(expected.empty()) << page << ": no keyword table markers";
    check_page(page, text, expected, std::string(t.program) + "'s keyword table");
  }
}

// The tables of the code that pages print besides the keyword lists, each
// between the lines "<!-- generated: NAME begin ... -->" and
// "<!-- generated: NAME end -->".

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string code_cell(std::string_view v) {
  std::string cell;
  if (v.empty()) return cell;
  cell += '`';
  cell.append(v);
  cell += '`';
  return cell;
}

// One row of a Markdown table.
std::string table_row(std::initializer_list<std::string_view> cells) {
  std::string row = "|";
  for (std::string_view c : cells) {
    row += ' ';
    row.append(c);
    row += " |";
  }
  row += '\n';
  return row;
}

std::string param_types_markdown() {
  std::string md = table_row({"type", "name characters 10-16", "parameter", "t1, t2", "apriori value", "unit label",
                              "category", "next line"});
  md += "|---|---|---|---|---|---|---|---|\n";
  for (const morvel::ParamType& t : morvel::param_types)
    md += table_row({std::to_string(t.type), code_cell(t.code), t.meaning, t.epochs, t.apriori, code_cell(t.unit),
                     t.category, t.follows});
  return md;
}

std::string without_blanks(const char* name) {
  std::string n = name;
  while (n.ends_with(' ')) n.pop_back();
  return n;
}

std::string datums_markdown() {
  std::string md = table_row({"name", "semi-major axis (m)", "inverse flattening", "shift dX, dY, dZ (m)"});
  md += "|---|---|---|---|\n";
  const klib::Datum wgs;
  md += table_row({"`WGS84` (the default)", fixed(wgs.semi, 3), fixed(wgs.finv, 9), "0, 0, 0"});
  for (const klib::DatumRow& r : klib::datum_rows()) {
    const std::string names = code_cell(without_blanks(r.upper)) + " or " + code_cell(without_blanks(r.lower));
    const std::string shift = fixed(r.datum.dx, 2) + ", " + fixed(r.datum.dy, 2) + ", " + fixed(r.datum.dz, 2);
    md += table_row({names, fixed(r.datum.semi, 3), fixed(r.datum.finv, 9), shift});
  }
  return md;
}

std::string plates_markdown() {
  std::string md = table_row(
      {"plate", "pole latitude (degrees)", "pole longitude (degrees)", "rate (degrees per million years)"});
  md += "|---|---|---|---|\n";
  for (const hesket::Plate& p : hesket::plates())
    md += table_row({code_cell(p.name), fixed(p.lat, 1), fixed(p.lon, 1), fixed(p.rate, 2)});
  return md;
}

struct GeneratedTable {
  std::string_view page;  // below docs/
  std::string_view name;
  std::string (*markdown)();
};

const GeneratedTable generated[] = {
    {"formats/morvel-lists.md", "parameter types", param_types_markdown},
    {"formats/datums.md", "datums", datums_markdown},
    {"programs/hesket.md", "plates", plates_markdown},
};

// The page with the named table replaced; empty when a marker is missing.
std::string with_generated(const std::string& page, std::string_view name, const std::string& table) {
  const std::string begin = "<!-- generated: " + std::string(name) + " begin";
  const std::string end = "<!-- generated: " + std::string(name) + " end -->";
  const std::size_t b = page.find(begin);
  const std::size_t e = page.find(end);
  if (b == std::string::npos || e == std::string::npos || e < b) return {};
  const std::size_t after_begin = page.find('\n', b) + 1;
  return page.substr(0, after_begin) + table + page.substr(e);
}

TEST(Docs, GeneratedTablesAreTheCodesTables) {
  for (const GeneratedTable& g : generated) {
    const fs::path page = docs_dir() / g.page;
    ASSERT_TRUE(fs::exists(page)) << page;
    const std::string text = testsupport::slurp(page);
    const std::string expected = with_generated(text, g.name, g.markdown());
    ASSERT_FALSE(expected.empty()) << page << ": no markers of the " << g.name << " table";
    check_page(page, text, expected, "the code's table of " + std::string(g.name));
  }
}

// The rows of the parameter-type table stand at their type, so that a type
// finds its row by position; the codes the name check compares are those of
// the site, network and satellite types.
TEST(Docs, ParameterTypeRowsStandAtTheirType) {
  ASSERT_EQ(std::size(morvel::param_types), 115u);
  for (int t = 1; t <= 115; ++t) {
    const morvel::ParamType* row = morvel::param_type(t);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type, t);
    EXPECT_EQ(row->unit.size(), 5u) << t;
    const bool coded = t <= 26 || t >= 101;
    EXPECT_EQ(row->code.size(), coded ? 7u : 0u) << t;
  }
  EXPECT_EQ(morvel::param_type(0), nullptr);
  EXPECT_EQ(morvel::param_type(116), nullptr);
}

// No two keywords of one part of a table are the same; a keyword named twice
// would be documented twice and checked once.
TEST(Docs, KeywordTablesHoldEachKeywordOnce) {
  for (const klib::KeywordTable& t : tables) {
    std::set<std::string> seen;
    for (const klib::Keyword& k : t.keys)
      EXPECT_TRUE(seen.insert(std::string(k.part) + "/" + std::string(k.key)).second) << t.program << " " << k.key;
  }
}

TEST(Docs, EveryProgramHasAPageLinkedFromTheIndex) {
  const std::string index = testsupport::slurp(docs_dir() / "README.md");
  std::istringstream names(KORD_PROGRAM_NAMES);
  for (std::string n; names >> n;) {
    EXPECT_TRUE(fs::exists(page_of(n))) << n;
    EXPECT_NE(index.find("(programs/" + n + ".md)"), std::string::npos) << n << " is not linked from docs/README.md";
  }
}

// A Markdown link of a page of docs/ other than a web address: the page and
// the link's target.
struct Link {
  fs::path page;
  std::string target;
};

std::vector<Link> links_in_docs() {
  std::vector<Link> links;
  for (const auto& entry : fs::recursive_directory_iterator(docs_dir())) {
    if (entry.path().extension() != ".md") continue;
    const std::string text = testsupport::slurp(entry.path());
    for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const std::size_t end = text.find(')', at);
      std::string target = text.substr(at + 2, end - at - 2);
      if (!target.starts_with("http")) links.push_back({entry.path(), std::move(target)});
    }
  }
  return links;
}

// Links between the pages lead to pages that exist.
TEST(Docs, RelativeLinksLeadToFiles) {
  for (const Link& link : links_in_docs()) {
    if (link.target.starts_with("#")) continue;
    const std::string file = link.target.substr(0, link.target.find('#'));
    EXPECT_TRUE(fs::exists(link.page.parent_path() / file)) << link.page << ": " << link.target;
  }
}

// Every page of docs/formats/ is reached from the index.
TEST(Docs, EveryFormatPageIsLinkedFromTheIndex) {
  const std::string index = testsupport::slurp(docs_dir() / "README.md");
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(docs_dir() / "formats")) {
    if (entry.path().extension() != ".md") continue;
    ++pages;
    const std::string link = "(formats/" + entry.path().filename().string();
    EXPECT_TRUE(index.find(link + ")") != std::string::npos || index.find(link + "#") != std::string::npos)
        << entry.path().filename() << " is not linked from docs/README.md";
  }
  EXPECT_GT(pages, 0);
}

// The anchor a heading gets: lower case, blanks to hyphens, other
// punctuation dropped.
std::string heading_anchor(std::string_view heading) {
  std::string a;
  for (const char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '_' || u >= 0x80)
      a += static_cast<char>(std::tolower(u));
    else if (c == ' ')
      a += '-';
  }
  return a;
}

std::set<std::string> anchors_of(const fs::path& page) {
  std::set<std::string> anchors;
  std::istringstream in(testsupport::slurp(page));
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) fenced = !fenced;
    if (fenced || !line.starts_with("#")) continue;
    const std::size_t text = line.find_first_not_of('#');
    if (text == std::string::npos || line[text] != ' ') continue;
    anchors.insert(heading_anchor(std::string_view(line).substr(text + 1)));
  }
  return anchors;
}

TEST(Docs, HeadingAnchorsFollowTheHeadings) {
  EXPECT_EQ(heading_anchor("dulvar: decimal coordinates, velocity rows"), "dulvar-decimal-coordinates-velocity-rows");
  EXPECT_EQ(heading_anchor("nurvik and vantrel: site pairs"), "nurvik-and-vantrel-site-pairs");
  EXPECT_EQ(heading_anchor("Net file (V1, V2, V3)"), "net-file-v1-v2-v3");
}

// A link to a section of a page names a heading that page has.
TEST(Docs, SectionLinksLeadToHeadings) {
  for (const Link& link : links_in_docs()) {
    const std::size_t hash = link.target.find('#');
    if (hash == std::string::npos) continue;
    const fs::path page = hash == 0 ? link.page : link.page.parent_path() / link.target.substr(0, hash);
    if (!fs::exists(page)) continue;  // reported by RelativeLinksLeadToFiles
    EXPECT_EQ(anchors_of(page).count(link.target.substr(hash + 1)), 1u) << link.page << ": " << link.target;
  }
}

}  // namespace

namespace {

// kord's help points to the reference; every docs/ path it names exists.
TEST(Docs, KordHelpNamesPagesThatExist) {
  testsupport::ProgramRun run;
  const testsupport::RunResult r = run.run("kord", {"-h"});
  ASSERT_EQ(r.status, 0) << r.out;
  int named = 0;
  for (std::size_t at = r.out.find("docs/"); at != std::string::npos; at = r.out.find("docs/", at + 1)) {
    std::size_t end = r.out.find_first_of(" ,\n", at);
    std::string path = r.out.substr(at, end - at);
    while (!path.empty() && path.back() == '.') path.pop_back();
    EXPECT_TRUE(fs::exists(docs_dir().parent_path() / path)) << path;
    ++named;
  }
  EXPECT_GE(named, 1) << r.out;
}

}  // namespace

namespace {

// The example's own files in the scratch directory (not what runs of the
// example wrote beside them).
void copy_example(testsupport::ProgramRun& run, const std::string& name) { testsupport::copy_example(name, run.dir()); }

// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One line of the file, found by its beginning; empty when none.
std::string line_with(const std::string& text, const std::string& start) {
  for (const std::string& l : testsupport::lines_of(text))
    if (l.starts_with(start)) return l;
  return {};
}

// A first comment line holding "end" in columns 1-10 ends the keyword part:
// each filter stops at the first required keyword it does not find.
void end_in_a_comment_line() {
  struct Run {
    const char* program;
    const char* message;
  };
  for (const Run& p : {Run{"pendra", "keyword \"output\" (a required one) is not in the driver file"},
                       Run{"kord", " missing leap-second file, stop"}, Run{"morvel", " No input qob data list file!"}}) {
    testsupport::ProgramRun run;
    copy_example(run, p.program);
    const std::string drive = std::string(p.program) + ".drv";
    run.write_file(drive, "* weekend run\n" + run.read_file(drive));
    const testsupport::RunResult r = run.run(p.program, {drive});
    EXPECT_EQ(r.status, 1) << p.program << "\n" << r.out;
    EXPECT_NE(r.out.find(p.message), std::string::npos) << p.program << "\n" << r.out;
  }
}

// dovrel's kord style: the apriori column, the fixed epoch (the report's
// epoch is 2003.5) and west longitudes.
void dovrel_kord_style() {
  testsupport::ProgramRun run;
  run.copy_in("nettools/dovrel/fixtures/kord.out");
  const testsupport::RunResult r = run.run("dovrel", {"kord.out", "k.net", "kord"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string net = run.read_file("k.net");
  EXPECT_EQ(line_with(net, " ALGO_GPS"),
            " ALGO_GPS  kord_apr  N45 57 20.881410 W 78  4 16.925010    200.88165 -0.0161  0.0027  0.0031 2002.6188 "
            "1900.0000 2500.0000");
  EXPECT_EQ(line_with(net, " SANT_GPS"),
            " SANT_GPS  kord_apr  S33 30  0.000000 W 70 15  0.000000    650.50000  0.0165  0.0199  0.0029 2002.6188 "
            "1900.0000 2500.0000");
}

// talvex writes type-35 velocities with 5 decimals (m/yr).
void talvex_type35_velocities() {
  testsupport::ProgramRun run;
  copy_example(run, "talvex");
  const testsupport::RunResult r = run.run("talvex", {"kord.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(line_with(run.read_file("sample_kord.qob"), "   1111111.1"),
            "   1111111.1000000   -4444444.4000000    4444444.5000000   -0.01230    0.00450    0.00670  PQRS_GPS");
}

// pendra: an amplitude without its phase line counts among the parameters
// (11 in place of 10) and is not printed.
void pendra_lone_amplitude() {
  testsupport::ProgramRun run;
  copy_example(run, "pendra");
  std::string params = run.read_file("params.lst");
  params = replaced(params, "all_site 10", "all_site 11");
  params = replaced(params, " 18 3.0", " 17 3.0 10.0 365.25 2000.0\n 18 3.0");
  run.write_file("params.lst", params);
  const testsupport::RunResult r = run.run("pendra", {"pendra.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" process time seriesALGO_GPS          11"), std::string::npos) << r.out;
  const std::string out = run.read_file("pendra.out");
  EXPECT_NE(out.find("E_ANN_AM"), std::string::npos);
  EXPECT_EQ(out.find("N_ANN_AM"), std::string::npos);
}

// pendra: with enough data around it (a span of 0.3 year of weekly data) a
// jump whose sigma is above 0.5 mm starts from the local estimate, with a
// tenth of the local sigma; one of 0.5 mm keeps its apriori value 0.
void pendra_jump_apriori() {
  for (const char* sigma : {"50.0", "0.5"}) {
    testsupport::ProgramRun run;
    copy_example(run, "pendra");
    run.write_file("params.lst",
                   replaced(run.read_file("params.lst"), " 7 0.0 50.0", std::string(" 7 0.0 ") + sigma));
    run.write_file("pendra.drv", replaced(run.read_file("pendra.drv"), " t_interv:", " est_jump_span: 0.3\n t_interv:"));
    const testsupport::RunResult r = run.run("pendra", {"pendra.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string jump = line_with(run.read_file("pendra.out"), "EST_JUMP");
    std::istringstream words(jump.substr(8));
    double lon = 0, lat = 0, apriori = 0, adjust = 0, final = 0, sig = 0;
    words >> lon >> lat >> apriori >> adjust >> final >> sig;
    ASSERT_FALSE(words.fail()) << jump;
    if (std::string(sigma) == "0.5") {
      EXPECT_EQ(apriori, 0.0) << jump;
    } else {
      // The local estimate, near the whole-series value of the example's
      // step (6.64 +- 0.43 mm in tests/tseries/fixtures/example/pendra.out),
      // and held there by its tightened sigma (a tenth of the local one).
      EXPECT_GT(apriori, 6.0) << jump;
      EXPECT_LT(apriori, 8.0) << jump;
      EXPECT_LT(std::abs(adjust), 0.2) << jump;
      EXPECT_LT(sig, 0.3) << jump;
    }
  }
}

// morvel gathers a site's STAX, STAY, STAZ lines wherever they stand: the
// example's SINEX file with the lines of its two sites interleaved (the
// estimates renumbered and the matrix permuted with them) gives the same
// report as the file in order.
void morvel_sinex_lines_gathered() {
  testsupport::ProgramRun run;
  copy_example(run, "morvel");
  const testsupport::RunResult in_order = run.run("morvel", {"solutions.drv"});
  ASSERT_EQ(in_order.status, 0) << in_order.out;
  const std::string report = run.read_file("solutions.out");
  run.copy_in("programs/fixtures/sinex_interleaved.snx", "solution.snx");
  const testsupport::RunResult mixed = run.run("morvel", {"solutions.drv"});
  ASSERT_EQ(mixed.status, 0) << mixed.out;
  // The texts without the clock's lines.
  auto timeless = [](const std::string& text) {
    std::string kept;
    for (const std::string& l : testsupport::lines_of(text))
      if (l.find("running time") == std::string::npos && l.find("Running time") == std::string::npos) kept += l + "\n";
    return kept;
  };
  EXPECT_SAME_TEXT(timeless(in_order.out), timeless(mixed.out));
  EXPECT_SAME_TEXT(timeless(report), timeless(run.read_file("solutions.out")));
}

// The example's type-34 file gives morvel no observation.
void morvel_no_observation_from_type34() {
  testsupport::ProgramRun run;
  copy_example(run, "morvel");
  const testsupport::RunResult r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  There are           6  observations\n  no effective observation in file: sub2.qob.gz\n"),
            std::string::npos)
      << r.out;
}

// morvel with filtering b: the example's list, whose third and fourth files
// start jobs when filtered forward, is one job (one pre-cleaning pass), its
// files filtered in list order from the first, the last step going back from
// 2006.0 to 2004.5.
void morvel_filtering_b_one_job() {
  testsupport::ProgramRun run;
  copy_example(run, "morvel");
  run.write_file("morvel.drv", replaced(run.read_file("morvel.drv"), "filtering: forward", "filtering: backward"));
  const testsupport::RunResult r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  int jobs = 0;
  std::vector<std::string> files;
  std::vector<double> epochs;
  const std::vector<std::string> lines = testsupport::lines_of(r.out);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].starts_with("  listed parameters:")) ++jobs;
    const std::size_t at = lines[k].find("Process sub-file <<< ");
    if (at == std::string::npos) continue;
    std::istringstream words(lines[k].substr(at + 21));
    std::string name;
    words >> name;
    files.push_back(name);
    if (k + 1 < lines.size()) epochs.push_back(std::stod(lines[k + 1]));
  }
  EXPECT_EQ(jobs, 1) << r.out;
  EXPECT_EQ(files, (std::vector<std::string>{"sub1.qob", "sub3.qob", "sub2.qob.gz", "sub1.qob"})) << r.out;
  ASSERT_EQ(epochs.size(), 4u) << r.out;
  const double want[] = {2004.5, 2005.25, 2006.0, 2004.5};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(epochs[k], want[k], 1e-9) << r.out;
}

const Statement statements[] = {
    {"programs/morvel.md", "the list is not cut into jobs: one job takes every file of the list, those whose "
     "correction code holds the bit of value 4 too", morvel_filtering_b_one_job},
    {"programs/morvel.md", "The filter itself still takes the files in list order, from the first file of the list",
     morvel_filtering_b_one_job},
    {"formats/morvel-lists.md", "but morvel estimates nothing from them: the file has no effective observation",
     morvel_no_observation_from_type34},
    {"programs/morvel.md", "gathered by site code, point code and solution number wherever they stand in the block",
     morvel_sinex_lines_gathered},
    {"formats/drive-file.md", "Comment lines count too: a first line `* weekend run`", end_in_a_comment_line},
    {"programs/pendra.md", "A periodic term is an amplitude line and a phase line. An amplitude without its phase line",
     pendra_lone_amplitude},
    {"programs/pendra.md", "Give a jump a sigma of 0.5 mm or less to keep its apriori value.", pendra_jump_apriori},
    {"programs/dovrel.md", "Every record gets the epoch 2002.6188, whatever the report's epoch", dovrel_kord_style},
    {"programs/talvex.md", "the velocities of a type-35 record with 5 decimals in m/yr", talvex_type35_velocities},
};

TEST(Docs, StatementsAreWhatTheProgramsDo) { testsupport::check_statements(statements); }

}  // namespace
