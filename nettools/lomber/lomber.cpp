#include "nettools/lomber/lomber.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <iostream>

#include "lib/files.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace lomber {

namespace {

void usage(std::span<char* const> argv) {
  std::cout << " Runstring: lomber <infile> <outfile>  <option> <r_site>\n"
               "  option=1: from x,y,z to baseline length\n"
               "  option=2: from x,y,z to dx,dy,dz\n";
  klib::usage_stop(argv);
}

// Element (i, j) of a packed symmetric matrix, both from 0.
double at(std::span<const double> a, long i, long j) {
  if (j > i) std::swap(i, j);
  return a[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
}

}  // namespace

Baselines make_baselines(int option, std::span<const double> xyz, int ref, std::span<const double> cov) {
  const int m = static_cast<int>(xyz.size() / 3);
  Baselines b;
  std::vector<std::array<double, 3>> unit;
  for (int s = 0; s < m; ++s) {
    if (s == ref) continue;
    std::array<double, 3> d{};
    for (int k = 0; k < 3; ++k)
      d[static_cast<std::size_t>(k)] = xyz[static_cast<std::size_t>(3 * s + k)] - xyz[static_cast<std::size_t>(3 * ref + k)];
    b.site.push_back(s);
    if (option == 1) {
      const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      b.values.push_back(len);
      unit.push_back({d[0] / len, d[1] / len, d[2] / len});
    } else {
      b.values.insert(b.values.end(), d.begin(), d.end());
    }
  }
  // Covariance of components a of baseline i and c of baseline j.
  const auto cb = [&](int si, int a, int sj, int c) {
    const long ia = 3L * si + a, jc = 3L * sj + c, ra = 3L * ref + a, rc = 3L * ref + c;
    return at(cov, ia, jc) - at(cov, ia, rc) - at(cov, ra, jc) + at(cov, ra, rc);
  };
  const int nb = static_cast<int>(b.site.size());
  if (option == 1) {
    b.rows = nb;
    for (int i = 0; i < nb; ++i)
      for (int j = 0; j <= i; ++j) {
        double v = 0.0;
        for (int a = 0; a < 3; ++a)
          for (int c = 0; c < 3; ++c)
            v += unit[static_cast<std::size_t>(i)][static_cast<std::size_t>(a)] *
                 cb(b.site[static_cast<std::size_t>(i)], a, b.site[static_cast<std::size_t>(j)], c) *
                 unit[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)];
        b.cov.push_back(v);
      }
  } else {
    b.rows = 3 * nb;
    for (int r = 0; r < b.rows; ++r)
      for (int c = 0; c <= r; ++c)
        b.cov.push_back(cb(b.site[static_cast<std::size_t>(r / 3)], r % 3, b.site[static_cast<std::size_t>(c / 3)], c % 3));
  }
  return b;
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name, arg, ref_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0)
    usage(argv);
  int option = 2;
  if (klib::iclarg(argv, 3, arg) > 0) {
    int v = 0;
    if (klib::read_rec(arg.substr(0, 4), "(I4)", {klib::In(v)}).ok() && (v == 1 || v == 2)) option = v;
  }
  const bool by_name = klib::iclarg(argv, 4, ref_name) > 0;
  ref_name = klib::pad(ref_name, 8);

  std::ifstream in;
  klib::require_input(in, in_name, " open file error");
  klib::refuse_overwrite("lomber", in_name, out_name);
  // Written under a temporary name: a run that stops leaves the previous
  // file as it was.
  klib::RunFileSet files;
  std::ofstream out;
  if (!files.open(out, "the output", out_name).empty()) klib::stop(" open file error");
  std::cout << " Begin to transfer data file ......\n";

  // The epoch line is copied as it stands.
  std::string epoch_line;
  if (!std::getline(in, epoch_line)) klib::input_error(in_name, 1, "", "the file is empty");
  klib::drop_bom(epoch_line);
  in.clear();
  in.seekg(0);
  klib::QobsReader rd(in, in_name);
  rd.read_epoch();
  const klib::QobsSiteBlock sites = rd.read_site_block();
  const klib::QobsTypeLine head = rd.read_type_line();
  if (head.type != 33)
    rd.fail(" lomber: baselines are made from type 33 (X, Y, Z) only, not from type " + std::to_string(head.type));
  klib::check_capacity(head.c, max_sites, "of sites", "sites");
  const klib::QobsBlock block = rd.read_block(head, 3 * max_sites + klib::qobs_extra_count(head.type, head.e));
  if (head.c < 1) rd.fail(" lomber: the file holds no site records");

  std::vector<double> xyz;
  int ref = -1;
  for (std::size_t i = 0; i < block.entries.size(); ++i) {
    const klib::QobsEntry& e = block.entries[i];
    // Each record names its site: a baseline without one would be written
    // with a blank name.
    if (e.name1.empty()) rd.fail_at(e.line, " lomber: a site record holds no site name after its 3 values");
    // The record's site is one of the site lines, which are copied: a name
    // of none (a letter typed in lower case on either line) would name the
    // baselines otherwise than the site lines. Named, with the site line
    // whose name differs in the case of letters alone.
    {
      const std::string nm = klib::pad(e.name1, 8);
      bool listed = false;
      std::size_t twin = sites.sites.size();
      for (std::size_t k = 0; k < sites.sites.size(); ++k) {
        const std::string sn = klib::pad(klib::word(sites.sites[k], 1), 8);
        if (sn == nm) listed = true;
        else if (twin == sites.sites.size() && klib::case_folded(sn) == klib::case_folded(nm)) twin = k;
      }
      if (!listed)
        std::cout << (twin == sites.sites.size()
                          ? klib::input_warning_text(in_name, e.line, klib::trim_right(nm),
                                                     "the site of the record matches no site line of the file")
                          : klib::case_twin_text(in_name, e.line, nm, klib::word(sites.sites[twin], 1),
                                                 "of the site line at line " +
                                                     std::to_string(sites.first_line + static_cast<long>(twin))))
                  << '\n';
    }
    xyz.insert(xyz.end(), e.v.begin(), e.v.begin() + 3);
    if (ref < 0 && by_name && klib::pad(e.name1, 8) == ref_name) ref = static_cast<int>(i);
  }
  if (ref < 0) ref = 0;
  // The coordinates' own covariance is the leading 3m rows.
  const std::span<const double> cov(block.cov.data(), static_cast<std::size_t>(3 * head.c * (3 * head.c + 1) / 2));
  const Baselines b = make_baselines(option, xyz, ref, cov);

  // Copied up to its last word: blanks and a tab after it are no part of it.
  while (!epoch_line.empty() && (epoch_line.back() == '\r' || epoch_line.back() == ' ' || epoch_line.back() == '\t'))
    epoch_line.pop_back();
  out << epoch_line << '\n';
  klib::write_qobs_count_line(out, sites.n, 0);
  for (const std::string& s : sites.sites) klib::write_rec(out, "(A8)", {klib::pad(s, 8)});
  const int type = option == 1 ? 36 : 37;
  const int nb = static_cast<int>(b.site.size());
  klib::write_qobs_type_line(out, type, nb, 0);
  const std::string ref_site = klib::pad(block.entries[static_cast<std::size_t>(ref)].name1, 8);
  for (int i = 0; i < nb; ++i) {
    const std::string site = klib::pad(block.entries[static_cast<std::size_t>(b.site[static_cast<std::size_t>(i)])].name1, 8);
    if (option == 1) {
      klib::write_rec(out, "(1X,F20.7,12X,A8,1X,A8)", {b.values[static_cast<std::size_t>(i)], site, ref_site});
    } else {
      const std::size_t k = static_cast<std::size_t>(3 * i);
      klib::write_rec(out, "(3(1X,F20.7,1X),1X,A8,1X,A8)",
                      {b.values[k], b.values[k + 1], b.values[k + 2], site, ref_site});
    }
  }
  klib::write_qobs_cov(out, type, b.rows, b.cov);
  files.close(out);
  files.commit();
}

}  // namespace lomber
