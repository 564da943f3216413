#include "velcov/grenmo/grenmo.hpp"

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "lib/cholesky.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/left_out.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace grenmo {

namespace {

std::size_t packed(std::size_t i, std::size_t j) {  // from 1, either order
  return klib::packed_index_sym(static_cast<int>(i), static_cast<int>(j));
}

}  // namespace

void Group::clear() {
  sites.clear();
  x.clear();
  c.clear();
}

float settle_sigma(float sigma) { return (sigma <= 1e-6f || sigma > 10.0f) ? 1e-6f : sigma; }

bool rd_pps_dat(klib::RecordReader& rr, Group& g, std::ostream& out) {
  int n = 0;
  if (!klib::read_stacov_block_head(rr, n, g.date, kMaxFileParams, out)) return false;
  std::string line;
  std::vector<klib::StacovParamCols> params;
  for (int j = 0; j < n; ++j) {
    if (!rr.getline(line)) klib::count_not_met(rr, j, n, "parameter lines");
    klib::StacovParamCols p;
    // A line passed over would leave the file a parameter short.
    if (!klib::read_stacov_param_cols(line, p, rr.name(), rr.line_number()))
      klib::input_error(rr, klib::visible(klib::trim_right(line)),
                        "parameter line " + std::to_string(j + 1) + " of " + std::to_string(n) + " does not read");
    klib::check_stacov_param_cols(p, rr.name(), rr.line_number());
    params.push_back(p);
  }
  // One site's X, Y and Z, in that order.
  bool one_site = params.size() == 3;
  for (std::size_t k = 0; one_site && k < 3; ++k)
    one_site = params[k].code == params[0].code && params[k].component() == static_cast<int>(k) + 1;
  if (!one_site) klib::stop(" not the X, Y and Z of one site: " + rr.name());
  const std::string& code = params.back().code;
  const int s = klib::match_name(static_cast<int>(g.sites.size()), 4, g.sites, code);
  if (s != 0) {
    out << klib::format_free({s, static_cast<int>(g.sites.size())}) << ' ' << code << '\n';
    for (std::size_t i = 0; i < g.sites.size(); ++i)
      out << klib::format_free({static_cast<int>(i) + 1}) << ' ' << g.sites[i] << '\n';
    out << " duplicated site name!!\n";
    klib::stop("check file carefully!");
  }
  klib::check_capacity(static_cast<long long>(g.sites.size()) + 1, kMaxSites, "sites", "sites of a group");
  klib::check_capacity(static_cast<long long>(g.x.size()) + 3, kMaxValues, "stacked values", "values of a group");
  std::vector<double> sigma;
  for (const auto& p : params) sigma.push_back(p.sigma);
  const std::vector<double> fc = klib::read_stacov_cov(rr, sigma);
  g.sites.push_back(code + "_GPS");
  const std::size_t m = g.x.size();
  for (const auto& p : params) g.x.push_back(p.value);
  const std::size_t q = g.x.size();
  g.c.resize(q * (q + 1) / 2, 0.0);
  for (std::size_t j = 1; j <= params.size(); ++j)
    for (std::size_t l = 1; l <= j; ++l) g.c[packed(m + j, m + l)] = fc[packed(j, l)];
  return true;
}

void output(std::ostream& os, Group& g, float w, int mode) {
  const int ns = static_cast<int>(g.sites.size());
  const std::size_t q = g.x.size();
  // T: 3 rows by q columns, stored by rows.
  std::vector<double> t(3 * q, 0.0);
  const double f = 1.0 / kMasPerRadian;
  for (std::size_t s = 0; s < static_cast<std::size_t>(ns); ++s) {
    const double x = g.x[3 * s], y = g.x[3 * s + 1], z = g.x[3 * s + 2];
    double blk[3][3];
    if (mode == 2) {
      const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      std::copy(&id[0][0], &id[0][0] + 9, &blk[0][0]);
    } else {
      const double rot[3][3] = {{-z * f, 0, x * f}, {0, z * f, -y * f}, {-y * f, x * f, 0}};
      std::copy(&rot[0][0], &rot[0][0] + 9, &blk[0][0]);
    }
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) t[r * q + 3 * s + c] = blk[r][c];
  }
  std::vector<double> wm = g.c;
  int ierr = 0;
  klib::cholsk(wm, {}, 1, static_cast<int>(q), ierr);
  if (ierr != 0) klib::stop("");
  // S = T W T'; M = w I - S.
  std::vector<double> tw(3 * q, 0.0);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t j = 1; j <= q; ++j) {
      double s = 0.0;
      for (std::size_t k = 1; k <= q; ++k) s += t[r * q + k - 1] * wm[packed(k, j)];
      tw[r * q + j - 1] = s;
    }
  std::vector<double> mm(6, 0.0);
  for (std::size_t r = 1; r <= 3; ++r)
    for (std::size_t c = 1; c <= r; ++c) {
      double s = 0.0;
      for (std::size_t k = 0; k < q; ++k) s += tw[(r - 1) * q + k] * t[(c - 1) * q + k];
      mm[packed(r, c)] = (r == c ? static_cast<double>(w) : 0.0) - s;
    }
  klib::cholsk(mm, {}, 1, 3, ierr);
  if (ierr != 0) klib::stop("");
  // C = C + T' M^-1 T.
  for (std::size_t i = 1; i <= q; ++i)
    for (std::size_t j = 1; j <= i; ++j) {
      double s = 0.0;
      for (std::size_t a = 1; a <= 3; ++a)
        for (std::size_t b = 1; b <= 3; ++b) s += t[(a - 1) * q + i - 1] * mm[packed(a, b)] * t[(b - 1) * q + j - 1];
      g.c[packed(i, j)] += s;
    }

  klib::write_qobs_epoch_ymdh(os, {g.date.year, g.date.month, g.date.day, 0, 0}, 0.0);
  klib::write_qobs_site_count(os, ns, 0, -1);
  for (const std::string& s : g.sites) klib::write_rec(os, "(a8)", {s});
  klib::write_qobs_obs_type(os, 33, ns, 0, -1, klib::QobsTypeLabel::padded30);
  for (std::size_t s = 0; s < static_cast<std::size_t>(ns); ++s)
    klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {g.x[3 * s], g.x[3 * s + 1], g.x[3 * s + 2], g.sites[s]});
  std::vector<double> row;
  for (std::size_t i = 1; i <= q; ++i) {
    row.assign(i, 0.0);
    for (std::size_t j = 1; j <= i; ++j) row[j - 1] = g.c[packed(i, j)];
    klib::write_qobs_cov_row(os, 33, static_cast<int>(i), row);
  }
}

namespace {

struct Run {
  int mode = 2;
  float w = 0.0f;
  Group group;
  std::string out_name;
  std::string out_what;  // the output named in a message: its group's first line
  // Every input and output of the run: each group's output is written under a
  // temporary name and all are put in place when the list is done.
  klib::RunFileSet files;

  void write_group() {
    // Formed in full before the file is opened: a failed inversion leaves no
    // empty file behind.
    std::ostringstream text;
    output(text, group, w, mode);
    std::ofstream os;
    if (!files.open(os, out_what, out_name).empty()) klib::stop(" open file error: " + out_name);
    os << text.str();
    files.close(os);
  }
};

}  // namespace

void run_grenmo(std::span<char* const> argv) {
  Run run;
  std::string list_name, text;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, list_name) == 0) {
    std::cout << " Runstring: grenmo <infile> <mode> <sig>\n"
              << " where: mode = 1, network rotation\n"
              << "  the unit of sig is mas, default is 0.0001\n"
              << "        mode = 2, network translation\n"
              << "  the unit of sig is meter, default is 0.0001\n";
    klib::usage_stop(argv);
  }
  std::size_t got = 0;
  if (klib::iclarg(argv, 2, text) > 0 && (!klib::read_free(text, {klib::In(run.mode)}, &got) || got != 1))
    klib::stop(" mode is not an integer: " + text);
  float sigma = 0.0001f;
  if (klib::iclarg(argv, 3, text) > 0) {
    if (!klib::read_free(text, {klib::In(sigma)}, &got) || got != 1) klib::stop(" sig is not a number: " + text);
    sigma = settle_sigma(sigma);
  }
  run.w = 1.0f / (sigma * sigma);

  std::ifstream lst;
  klib::require_input(lst, list_name, " open file error");
  run.files.input("the input list", list_name);
  klib::RecordReader rr(lst, list_name);
  int n = 0;
  if (!rr.read_free({klib::In(n)})) klib::input_error(rr, rr.last_error().field, "file count");
  if (n < 0) klib::input_error(rr, std::to_string(n), "the file count is negative");
  if (n == 0) klib::normal_stop();
  std::string key;
  std::size_t t = 0;
  int k = 0;
  std::string line;
  klib::LeftOut left;
  while (k < n) {
    if (!rr.getline(line)) {
      std::cout << klib::format_free({" end of the list after", k, "of", n, "files; the open group is not written"})
                << '\n';
      klib::count_not_met(rr, k, n, "files");
    }
    if (line.size() > 64) line.resize(64);
    // One file name a line.
    klib::form_words(rr, line, {1}, "a list line", 1);
    // The name is the line's one word: a tab after it is no part of it.
    const std::string name = klib::word(line, 1);
    std::ifstream pf;
    klib::require_input(pf, name, " open file error");
    const std::size_t dot = name.find('.');
    const std::size_t pos = dot == std::string::npos ? 0 : dot + 1;
    // A name whose key (the 8 characters before its first dot) is cut
    // short is no file of a group: the line is passed over and named.
    if (pos <= 7) {
      klib::passed_over(rr, name, "a file name without a dot after column 7 has no group key");
      continue;
    }
    ++k;
    run.files.input("the file of line " + std::to_string(rr.line_number()) + " of " + list_name, name);
    // A later file belongs to the group when its characters at the key's
    // positions are the key.
    const std::string here = k > 1 && name.size() >= t ? name.substr(t - 8, 8) : std::string();
    if (k == 1 || here != key) {
      if (k > 1) {
        run.write_group();
        run.group.clear();
      }
      t = pos;
      key = name.substr(t - 8, 8);
      run.out_name = name.substr(0, t) + "qob";
      run.out_what = "the output of the group of line " + std::to_string(rr.line_number()) + " of " + list_name;
      run.files.output(run.out_what, run.out_name);
    }
    klib::RecordReader fr(pf, name);
    if (!rd_pps_dat(fr, run.group, std::cout)) {
      if (fr.line_number() == 0) std::cout << " empty file, left out: " << name << '\n';
      left.note(name);
    }
  }
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, n, "files", screen);
  run.write_group();
  // The groups written go into place; an input left out still makes the run
  // end non-zero.
  run.files.commit();
  klib::stop_if_left_out(left, "grenmo");
}

}  // namespace grenmo
