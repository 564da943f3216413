#include "nettools/mendle/mendle.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace mendle {

namespace {

// A comment ("*" in column 1) or a line without words.
bool passed_over(const std::string& line) { return (!line.empty() && line[0] == '*') || klib::count_arg(line) == 0; }

// Adds the site names of one sub-file to the merged list: all of them for the
// first sub-file, later only names not yet there (all 8 characters equal).
// A blank or comment line where a site line is due stops the run. A name
// that differs from one met before in the case of its letters alone is
// another site of the list, and a warning line names both places.
void merge_sites(const klib::QobsSiteBlock& sb, const std::string& file, bool first, std::vector<std::string>& merged,
                 klib::CaseTwins& twins) {
  for (std::size_t i = 0; i < sb.sites.size(); ++i) {
    const std::string name = klib::qobs_site_line_name(sb, i, file);
    if (const std::string note = twins.note(file, sb.first_line + static_cast<long>(i), name); !note.empty())
      std::cout << note << '\n';
    if (!first && std::find(merged.begin(), merged.end(), name) != merged.end()) continue;
    klib::check_capacity(static_cast<long long>(merged.size()) + 1, max_sites, "of merged site names", "names");
    merged.push_back(name);
  }
}

}  // namespace

void run(std::span<char* const> argv) {
  std::cout << " Begining to merge file list ......\n";
  std::string in_name, out_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0) {
    std::cout << " Runstring: mendle <infile> <outfile>\n";
    klib::usage_stop(argv);
  }
  std::ifstream in;
  klib::require_input(in, in_name);
  // The list is written under a temporary name and put in place at the end:
  // no listed sub-file is replaced, and a run that stops keeps the previous
  // list.
  klib::RunFileSet files;
  files.input("the sub-file list", in_name);
  std::ofstream out;
  if (const std::string why = files.open(out, "the input list to write", out_name); !why.empty())
    klib::stop(klib::open_failure_text({}, out_name, why));

  klib::RecordReader rr(in, in_name);
  int n = 0;
  const klib::ReadResult rn = rr.read_free({klib::In(n)});
  if (!rn.ok()) klib::input_error(rr, rn);

  // The merge, over the next n lines.
  std::vector<std::string> merged;
  klib::CaseTwins twins;
  int nsubf = 0;
  klib::SubfileInput sub("temp.subfil", &files);
  std::string line;
  for (int i = 0; i < n && rr.getline(line); ++i) {
    // A blank line among the counted ones names no sub-file: a name left
    // out, said on standard output.
    if (klib::count_arg(line) == 0)
      klib::passed_over(rr, "",
                        "a blank line among the " + std::to_string(n) + " lines the count announces names no sub-file");
    if (passed_over(line)) continue;
    // Words are separated by blanks: a tab before the name or among the
    // weights and options that the output carries stops the run.
    // A comment word before the name ("#x sub1.qob") stops the run too: no
    // sub-file of that name is meant.
    const std::string name = klib::subfile_words(rr, line).name;
    ++nsubf;
    if (!sub.open(name)) klib::stop("mendle: error in opening file: " + name + ": " + sub.fault());
    klib::QobsReader qr(sub.stream(), name);
    std::string epoch_line;
    if (!qr.records().getline(epoch_line)) qr.fail(" no epoch line");
    const klib::QobsSiteBlock sb = qr.read_site_block();
    // A site line the count does not hold (a line doubled) pushes the last
    // site out of the block: the line after it must be the type line.
    qr.type_line_follows(sb);
    merge_sites(sb, name, nsubf == 1, merged, twins);
    sub.close();
  }
  // A sub-file line after the n lines is copied, its sites not merged.
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, n, "lines", screen, "*#!");
  klib::write_free(std::cout, {" total sites =", static_cast<int>(merged.size())});
  if (merged.empty()) {
    files.commit();
    klib::normal_stop();
  }
  std::sort(merged.begin(), merged.end());

  // Every sub-file line after the count, whole, comments and blank lines left out.
  rr.rewind();
  rr.getline(line);
  std::vector<std::string> copied;
  while (rr.getline(line)) {
    if (passed_over(line)) continue;
    klib::check_capacity(static_cast<long long>(copied.size()) + 1, max_lines, "of copied sub-file lines", "lines");
    // Written up to its last word: a tab after it too is left out.
    std::string_view kept = line;
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\0')) kept.remove_suffix(1);
    copied.emplace_back(kept);
  }

  klib::write_rec(out, "(I5,50X,A16)", {static_cast<int>(merged.size()), "{number of sites"});
  for (const std::string& name : merged) klib::write_rec(out, "(A8)", {name});
  klib::write_rec(out, "(I5,50X,A19)", {nsubf, "{number of subfiles"});
  for (const std::string& l : copied) out << l << '\n';
  files.commit();
}

}  // namespace mendle
