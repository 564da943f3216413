// sarnet's main routine, its drive file and the sub-network option file.
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "deform/sarnet/sarnet.hpp"
#include "deform/sarnet/keywords.hpp"
#include "lib/exec.hpp"
#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace sarnet {

namespace {

// A message line written as an 80-column text.
void line80(const std::string& text) { std::cout << klib::pad(text, std::max<std::size_t>(80, text.size())) << '\n'; }

using klib::word;

// The number of a keyword value (its first word); a value that does not read
// stops the run naming the drive file, the keyword and what it is not.
template <class T>
T number_value(const std::string& drive, std::string_view key, const std::string& value, std::string_view not_t) {
  T v = 0;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(word(value, 1), {klib::In(v)}, &got);
  if (!r.ok() || got != 1) klib::input_error(drive, 0, value, "keyword " + std::string(key) + ": " + std::string(not_t));
  return v;
}

int int_value(const std::string& drive, std::string_view key, const std::string& value) {
  return number_value<int>(drive, key, value, "not an integer");
}

double real_value(const std::string& drive, std::string_view key, const std::string& value) {
  return number_value<double>(drive, key, value, "not a number");
}

// An empty fault text means the file is open. Otherwise the general message goes to the screen
// first, and the stop then names the file and the reason.
void open_or_stop(std::ifstream& is, const std::string& name, const std::string& text) {
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) {
    line80(text);
    klib::stop(" " + name + ": " + fault);
  }
}

}  // namespace

// Fills run from the drive file's keywords and leaves the list, net and option streams open for
// run_sarnet. A negative result of getcmd is treated as a missing keyword, and a positive one as
// the length of its value. The order matters where one keyword governs another: var_optn comes
// before ref_posi, and netfil before net_style.
void rd_driv(klib::DriveFile& drive, Run& run) {
  Files& f = run.files;
  Options& o = run.opt;
  std::string val;

  if (klib::getcmd(drive, "infile", val, 1) < 0) {
    line80(" Cannot find input file!");
    klib::stop("");
  }
  f.list = word(val, 1);
  klib::write_free(std::cout, {" input file name: ", f.list});

  int l = klib::getcmd(drive, "var_optn", val, 1);
  // Three letters decide, so "coordinates" selects option 1 as "coo" does. Any other value not
  // starting with "vel" draws a warning and leaves the option as it was.
  if (l > 1 && val.substr(0, 3) == "coo") o.var_optn = 1;
  else if (l > 0 && !val.starts_with("vel"))
    std::cout << klib::option_warning(drive, "var_optn", word(val, 1), "vel and coo", "vel (velocities)") << '\n';

  l = klib::getcmd(drive, "ref_time", val, 1);
  // A value needs at least four characters to be read, as a year has. Years outside the range fall
  // back to 2000.0: 1000 is replaced, 3000 is kept.
  if (l > 3) {
    run.reftime = real_value(f.drive, "ref_time", val);
    if (run.reftime <= 1000.0 || run.reftime > 3000.0) run.reftime = 2000.0;
  }

  o.ref_posi = 1;
  // The reference position matters only for coordinates, so the keyword is not even looked up for
  // velocities. Numbers outside 1 to 5 become 1.
  if (o.var_optn == 1 && klib::getcmd(drive, "ref_posi", val, 1) >= 0) {
    o.ref_posi = int_value(f.drive, "ref_posi", val);
    if (o.ref_posi < 1 || o.ref_posi > 5) o.ref_posi = 1;
    // Option 4 takes more words: the file, then optionally its format and epoch, as in "4 name 1
    // 2000.0". Without a file name it falls back to option 1, so a remaining 4 guarantees a file
    // name to run_sarnet.
    if (o.ref_posi == 4) {
      o.ref.file = word(val, 2);
      if (o.ref.file.empty()) {
        std::cout << " No reference file provoded, use nominal position as reference\n";
        o.ref_posi = 1;
      } else {
        const std::string w3 = word(val, 3);
        if (!w3.empty()) o.ref.format = int_value(f.drive, "ref_posi", w3);
        const std::string w4 = word(val, 4);
        // An epoch of one or two characters is ignored and the default stays.
        if (w4.size() > 2) o.ref.epoch = real_value(f.drive, "ref_posi", w4);
      }
    }
    klib::write_free(std::cout, {" reference position option:", o.ref_posi});
  }

  // Style 20 means that no net file is in use. With one, the style is 10 plus net_style, so a net
  // file without that keyword gets 11.
  run.style = 20;
  l = klib::getcmd(drive, "netfil", val, 1);
  if (l > 1) {
    f.net = word(val, 1);
    klib::write_free(std::cout, {" network file name: ", f.net});
    int ns = 1;
    if (klib::getcmd(drive, "net_style", val, 1) > 0) ns = int_value(f.drive, "net_style", val);
    run.style = 10 + ns;
  }

  if (klib::getcmd(drive, "method", val, 1) > 0) {
    o.method = int_value(f.drive, "method", val);
    klib::write_free(std::cout, {" adjustment method: ", o.method});
  }

  if (klib::getcmd(drive, "option", val, 1) < 0) {
    line80(" No option file.");
    klib::stop("");
  }
  f.option = word(val, 1);
  klib::write_free(std::cout, {" option file name: ", f.option});

  if (klib::getcmd(drive, "weighting", val, 1) > 0) o.weighting = int_value(f.drive, "weighting", val);
  // The value is multiplied by 1000 before it is stored: 50 in the drive file becomes 50000.
  if (klib::getcmd(drive, "character", val, 1) > 0) run.chara.dist = real_value(f.drive, "character", val) * 1000.0;
  if (o.weighting > 1) klib::write_free(std::cout, {" characteristic distance = ", run.chara.dist});
  if (klib::getcmd(drive, "mini_site", val, 1) > 0) run.chara.mini_site = int_value(f.drive, "mini_site", val);
  // Applied whether or not the keyword was given, so the minimum number of sites is at least 3
  // from here on.
  if (run.chara.mini_site <= 2) run.chara.mini_site = 3;
  klib::write_free(std::cout, {" weighting approach: ", o.weighting, run.chara.mini_site});

  if (klib::getcmd(drive, "t_interv", val, 1) > 0) {
    std::size_t got = 0;
    // The whole value is read, not just its first word, since both epochs stand in it. One number
    // alone stops the run.
    const klib::ReadResult r = klib::read_free(val, {klib::In(o.t_start), klib::In(o.t_end)}, &got);
    if (!r.ok() || got != 2) klib::input_error(f.drive, 0, val, "keyword t_interv: two decimal years expected");
  }
  if (o.t_end < 1900.0) std::cout << " Warning: are you sure to use data earlier than 1900.0?\n";
  if (o.t_start > 2050.0) std::cout << " Warning: are you sure to use data start from 2050.0?\n";
  // The two checks above only warn, but a reversed range is repaired: "2010 2001" becomes 2001 to
  // 2010. After this t_start does not exceed t_end.
  if (o.t_start >= o.t_end) {
    std::cout << " Warning: start epoch must earlier than end epoch\n We reverse the order for you\n";
    std::swap(o.t_start, o.t_end);
  }
  klib::write_rec(std::cout, "(a23,f10.4,a4,f10.4)", {"  data time range from ", o.t_start, " to ", o.t_end});

  // Files are opened only after all keywords have been read. The net file is optional, and its
  // stream stays closed when none is named.
  open_or_stop(run.list, f.list, " Cannot open i/o file:");
  if (!f.net.empty()) open_or_stop(run.net, f.net, " Cannot open network file:");
  open_or_stop(run.option, f.option, " Cannot open option file:");
}

// Selects the sites and polygons for the current site table. It runs again for each epoch that has
// enough sites, because the site numbers it stores refer to the table of that moment. Early
// returns leave fewer than three effective sites, which makes run_sarnet skip the epoch.
void get_option(std::istream& is, const std::string& name, Run& run) {
  Options& o = run.opt;
  Sites& st = run.sites;
  // The previous call may have read to the end of the file. The state is cleared first because
  // seekg does not move a stream that has failed.
  is.clear();
  is.seekg(0);
  klib::RecordReader rr(is, name);
  o.effective.clear();
  o.unused = 0;
  run.poly.clear();
  // The matcher wants a plain list of names. Entry 0 holds site 1, and the position it returns is
  // used as a site number counted from 1.
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(st.count));
  for (int k = 1; k <= st.count; ++k) names.push_back(st.at(k).name);

  auto read_ints = [&](std::initializer_list<klib::In> items) {
    const klib::ReadResult r = rr.read_free(items);
    // End of file is reported as false, so each caller decides how to finish, while a record that
    // does not read stops the run.
    if (r.eof()) return false;
    if (!r.ok()) klib::input_error(rr, r);
    return true;
  };
  // Reads up to `count` names on at most `count` lines; each found site goes
  // to `found`, names not found are counted in `unused` and named on the
  // screen with the file and the line. A tab among a line's words, a comment
  // line where names are announced and a file that ends before them stop.
  std::ostream* const notes[] = {&std::cout};
  // A name listed twice in a list is named (a site twice among the corners
  // of the triangles or of a sub-network), and so are the names of a line
  // after the count's last (a line doubled: the names after it are lost).
  auto read_names = [&](int count, std::vector<int>& found, int& unused) {
    // Counts the names consumed, whether or not they match a site, since the announced count
    // covers both.
    int taken = 0;
    std::string line;
    klib::ListedNames listed;
    for (int li = 0; li < count && taken < count; ++li) {
      if (!rr.getline(line)) klib::list_complete(rr, taken, count, "site names");
      const int nw = klib::entry_words(rr, line, "a line of site names");
      for (int w = 1; w <= nw; ++w) {
        const std::string nm = word(line, w);
        // With a count of 3 and the line "A B C D E", this is reached at D: the warning names "D
        // E", and the outer loop then ends because taken equals count.
        if (taken == count) {
          std::string rest;
          for (int x = w; x <= nw; ++x) rest.append(x == w ? "" : " ").append(word(line, x));
          for (std::ostream* o : notes)
            *o << klib::input_warning_text(rr.name(), rr.line_number(), rest,
                                           "a name after the " + std::to_string(count) +
                                               " site names its count announces is not read")
               << '\n';
          break;
        }
        ++taken;
        listed.seen(rr.name(), rr.line_number(), nm, notes);
        // A positive result is the site's number; anything else means that no site of the current
        // table has this name.
        const int j = klib::match_name(st.count, klib::nblen(nm), names, nm);
        if (j > 0) found.push_back(j);
        else {
          ++unused;
          klib::name_not_found(notes, rr, nm, "a site name of the option file names no site of the run; it is passed over");
        }
      }
    }
  };
  auto summary = [&]() {
    klib::write_free(std::cout, {"  ", static_cast<int>(o.effective.size()), " effective sites and ", o.unused,
                                 " unused sites"});
  };

  o.mode = 0;
  if (!read_ints({klib::In(o.mode)}) || o.mode <= 0) return summary();
  if (o.mode == 4) {
    Grid& g = run.grid;
    if (!read_ints({klib::In(g.nx), klib::In(g.ny), klib::In(g.lon0), klib::In(g.dlon), klib::In(g.lat0),
                    klib::In(g.dlat), klib::In(g.radius)}))
      return summary();
    // A search radius below 1 is raised to 1. The grid record stands before the site count in the
    // file, so it must be read first.
    if (g.radius < 1.0) g.radius = 1.0;
    if (g.nx <= 0 || g.ny <= 0) return summary();
  }
  if (o.mode == 1 || o.mode == 2 || o.mode == 4) {
    int m = 0;
    // Fewer than three sites cannot form a polygon, so the list is not read at all.
    if (!read_ints({klib::In(m)}) || m <= 2) return summary();
    read_names(m, o.effective, o.unused);
    // Mode 2 treats the whole list as one polygon. Modes 1 and 4 get their polygons later, from
    // delaunay and set_grid.
    if (o.mode == 2) run.poly.add(o.effective);
    klib::lines_after_count(rr, m, "site names", notes);
  } else if (o.mode == 3) {
    int p = 0;
    if (!read_ints({klib::In(p)})) return summary();
    // Indexed by site number from 1, hence the extra element. A site shared by two sub-networks
    // belongs to both polygons but enters the effective list once.
    std::vector<char> seen(static_cast<std::size_t>(st.count) + 1, 0);
    for (int k = 1; k <= p; ++k) {
      int q = 0;
      if (!read_ints({klib::In(q)})) break;
      // A count announced below 3 is an error in the option file and stops the run. A larger count
      // of which too few names are found only loses that sub-network, further down.
      if (q <= 2) {
        klib::write_free(std::cout, {" Sub-network must have at least 3 sites:", k, q});
        klib::stop("");
      }
      std::vector<int> found;
      o.unused = 0;
      read_names(q, found, o.unused);
      const int j = static_cast<int>(found.size());
      // Nothing is printed here, as read_names has already named each missing site.
      if (j == 0) continue;
      if (j < 3) {
        klib::write_free(std::cout, {" subnet", k, " has only", j, " effective sites. Discard the subnet."});
        continue;
      }
      run.poly.add(found);
      // Reached only for sub-networks that are kept, so the sites of a discarded one do not become
      // effective through it.
      for (int s : found)
        if (!seen[static_cast<std::size_t>(s)]) {
          seen[static_cast<std::size_t>(s)] = 1;
          o.effective.push_back(s);
        }
    }
    klib::lines_after_count(rr, p, "sub-networks", notes);
  }
  summary();
}

namespace {

// Output file of the run, never one of its inputs nor another output:
// written under a temporary name until the run completes.
void create_output(klib::RunFileSet& files, std::ofstream& os, const std::string& what, const std::string& name) {
  // The same stream serves one epoch after another, and an epoch skipped for lack of sites leaves
  // it open, so it is closed before being opened again.
  files.close(os);
  if (!files.open(os, what, name).empty()) klib::stop("Open file error in SARNET ");
}

// The label must fill exactly five columns for the a5 field, which is why run_sarnet writes "
// rate" with a leading blank.
void write_where(std::ostream& str, std::ostream& gam, const std::string& label, const std::string& where) {
  klib::write_rec(str, "(a1,1x,a7,a5,a)", {"*", "Strain ", label, where});
  klib::write_rec(gam, "(a1,1x,a6,a5,a)", {"*", "Gamma ", label, where});
}

}  // namespace

// Reads the drive file and the site tables once, then handles each record of the strain list: read
// velocities, select sites, build polygons, compute strain. Outputs of all records are put in
// place together at the end, so a stop at record 3 also withholds those of records 1 and 2.
void run_sarnet(std::span<char* const> argv) {
  Run run;
  Files& f = run.files;
  Options& o = run.opt;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, f.drive) <= 0)
    klib::usage_stop(argv, " Runstring: sarnet <driver file>");

  {
    std::optional<klib::DriveFile> drive = klib::DriveFile::open(f.drive);
    if (!drive) klib::stop(" Cannot open driver file: " + f.drive);
    klib::warn_unknown_keywords(*drive, f.drive, keyword_table, std::cout);
    klib::check_value_words(*drive, keyword_table.keys);
    rd_driv(*drive, run);
  }

  // Styles 11, 14 and 15 go to one reader and 13 to the other. Style 12 matches neither, so its
  // file is closed without being read here.
  if (run.net.is_open()) {
    if (run.style == 11 || run.style == 14 || run.style == 15) getsit(run.net, f.net, run);
    else if (run.style == 13) rd_gd(run.net, f.net, run);
    run.net.close();
  }
  // Done after the net file, so that the site table is already filled when the reference positions
  // are read.
  if (o.ref_posi == 4 && run.style != 12) {
    std::ifstream ref;
    open_or_stop(ref, o.ref.file, " Cannot open reference position file:");
    rd_refpos(ref, o.ref.file, run);
  }
  // Remembers how many sites came from the net file. Each record and each epoch sets the count
  // back to this, which drops the sites counted for an earlier one.
  run.net_count = run.sites.count;

  klib::RecordReader list(run.list, f.list);
  int nrec = 0;
  {
    const klib::ReadResult r = list.read_free({klib::In(nrec)});
    if (!r.ok() && !r.eof()) klib::input_error(list, r);
    if (!r.ok() || nrec <= 0) klib::stop(" Please provide sub-file number");
  }

  // Every input and output of the run; the outputs go into place when the
  // list is done.
  klib::RunFileSet files;
  // Inputs are registered before any output is created, since an output is checked against them
  // when it is opened.
  files.input("the driver file", f.drive);
  files.input("the strain list", f.list);
  if (!f.net.empty()) files.input("the net file", f.net);
  if (!f.option.empty()) files.input("the option file", f.option);
  if (!o.ref.file.empty()) files.input("the reference position file", o.ref.file);

  const std::string label = o.var_optn == 1 ? "value" : " rate";
  for (int irec = 1; irec <= nrec; ++irec) {
    std::string rec;
    if (!list.getline(rec)) klib::count_not_met(list, irec - 1, nrec, "records");
    // Comment lines count towards nrec: a count of 3 covers one starred line and two records.
    if (!rec.empty() && rec[0] == '*') continue;
    // Velocity file, format, strain file, gamma file and the separate flag
    // (optional); a comment after them is not read.
    klib::form_words(list, rec, {4, 5}, "a strain list record", 4);
    const std::string vel = word(rec, 1), w2 = word(rec, 2), strn = word(rec, 3), gamn = word(rec, 4),
                      w5 = word(rec, 5);
    if (vel.empty() || strn.empty() || gamn.empty()) continue;
    int fmt = 1, sep = 1;
    if (!w2.empty()) fmt = int_value(f.list, "format", w2);
    if (!w5.empty()) sep = int_value(f.list, "separate flag", w5);
    f.vel = vel, f.str = strn, f.gam = gamn;
    klib::write_free(std::cout, {"   Processing  <<<  ", f.vel, fmt, run.net_count, sep});

    const std::string where = "record " + std::to_string(irec) + " of " + f.list + " (" + f.vel + ")";
    if (fmt < 1 || fmt > 7)
      klib::stop(" Velocity format " + std::to_string(fmt) + " is not one of 1 to 7: " + where);
    // Formats 2 and 6 do without the net file, and the style is set to 20 for them below. Formats
    // 3, 5 and 7 depend on one and stop here if there is none.
    const bool new_style = fmt == 2 || fmt == 6;
    if (!new_style && run.style == 20 && (fmt == 3 || fmt == 5 || fmt == 7))
      klib::stop(" Velocity format " + std::to_string(fmt) +
                 " takes its site positions from a net file, and none is in use: " + where);

    // Only formats 5 and 7 are read epoch by epoch, so the separate flag has no effect on the
    // others. Separate files are created inside the loop, where the epoch that forms their names
    // is known.
    const bool per_epoch = sep > 1 && (fmt == 5 || fmt == 7);
    const std::string of_record = " of record " + std::to_string(irec) + " of " + f.list;
    files.input("the velocity file" + of_record, f.vel);
    std::ofstream str, gam;
    if (!per_epoch) {
      create_output(files, str, "the strain file" + of_record, f.str);
      create_output(files, gam, "the gamma file" + of_record, f.gam);
    }

    if (new_style) run.style = 20;
    run.sites.count = run.net_count;

    // The velocity data: expanded or sorted into a temporary file, or the file itself.
    std::unique_ptr<klib::TempFile> temp;
    std::ifstream vin;
    std::string vname = f.vel;
    const bool compressed = klib::is_compressed(f.vel);
    if (compressed || fmt == 7) {
      // The file is opened once just to find out whether it can be read, so that a missing file is
      // reported by its own name and reason and not as a failed command.
      std::ifstream probe;
      const std::string fault = klib::open_input(probe, f.vel);
      if (!fault.empty()) klib::stop("Open file error in SARNET : " + f.vel + ": " + fault);
      temp = std::make_unique<klib::TempFile>("temp.anals");
      // both streams into the file, as ">&" does
      const int status = compressed ? klib::zcat_to(f.vel, temp->name(), true)
                                    : klib::run_command({"sort", klib::operand(f.vel)},
                                                        {klib::Redirect::Kind::out_and_err, temp->name(), {}, {}});
      if (status != 0)
        klib::stop(std::string(compressed ? " zcat" : " sort") + " failed on " + f.vel + " (status " +
                   std::to_string(status) + ")");
      // From here the stream reads the temporary file, while the record reader is still given
      // f.vel, so that messages name the user's file.
      vname = temp->name();
    }
    {
      const std::string fault = klib::open_input(vin, vname);
      if (!fault.empty()) klib::stop("Open file error in SARNET : " + vname + ": " + fault);
    }
    klib::RecordReader vr(vin, f.vel);

    // Formats 3 and 4 are taken as they stand, the others scaled by 0.001: a reading of 12.5
    // becomes 0.0125.
    const double factor = (fmt == 3 || fmt == 4) ? 1.0 : 0.001;
    run.obs.reset();
    double epoch = 2000.0;
    bool end = false;
    // These formats are read whole, once, before the loop. Formats 5 and 7 fall to the default and
    // are read one epoch per pass.
    switch (fmt) {
      case 1: rd_modef1(vr, run, factor); break;
      case 2: rd_modef2(vr, run, factor); break;
      case 3: rd_modef3(vr, run, factor); break;
      case 4: rd_modef4(vr, run, factor); break;
      case 6: rd_modef6(vr, run, factor); break;
      default: break;
    }
    // Upper bound on epochs. The single-epoch formats make one pass, with epoch still at 2000.0.
    const int loops = fmt == 5 ? 3000 : fmt == 7 ? 5000 : 1;
    bool usable = false;  // an epoch with three or more selected sites

    for (int k = 1; k <= loops; ++k) {
      run.sites.count = run.net_count;
      if (fmt == 5 || fmt == 7) {
        // Tested before reading, so the epoch during which the reader set end is still processed
        // and the loop finishes on the next pass.
        if (end) break;
        if (fmt == 5) rd_modef5(vr, run, factor, epoch, end);
        else rd_modef7(vr, run, factor, epoch, end);
      }
      klib::write_free(std::cout, {" loop:", k, sep, fmt});
      if (per_epoch) {
        // Epoch 2005.5 gives the tail "_2005.5000", which keeps the files of different epochs
        // apart.
        const std::string tail = klib::format_result("('_',f9.4)", {epoch}, f.str);
        create_output(files, str, "the strain file" + of_record, f.str + tail);
        create_output(files, gam, "the gamma file" + of_record, f.gam + tail);
      }
      if (run.obs.n <= 2) continue;
      // Must precede get_option, which matches names against the first count entries of the table:
      // only sites observed in this epoch can then be selected.
      run.sites.count = run.obs.n;
      get_option(run.option, f.option, run);
      if (o.effective.size() <= 2) continue;
      usable = true;

      const int w = o.weighting;
      std::string polyname;
      bool stop_loop = false;
      // Weighting 4 needs areas, taken from a triangulation kept in local variables so that the
      // polygons in run.poly are not replaced. False means that no triangle could be formed.
      auto area_triangles = [&](int flag) {
        std::vector<int> tri;
        int ntri = 0;
        delaunay1(run, tri, ntri);
        if (ntri == 0) return false;
        chara_area(ntri, tri, flag, run);
        return true;
      };
      switch (o.mode) {
        case 2:
          if (w == 4 && !area_triangles(2)) stop_loop = true;
          // This break leaves only the switch; stop_loop carries the decision to the test after
          // it, which ends the loop over epochs.
          if (stop_loop) break;
          klib::write_free(std::cout, {" Calculating averaged strain ", label, " over the network", epoch});
          write_where(str, gam, label, " estimated in whole network");
          polyname = "NETWORK";
          break;
        case 1:
          klib::write_free(std::cout, {" Calculating strain ", label, " over Delaunay triangles", epoch});
          // Fills run.poly, so the areas for weighting 4 are computed after it, directly from
          // those triangles and without area_triangles.
          delaunay(run);
          if (w == 4) chara_area(static_cast<int>(run.poly.counts.size()), run.poly.corners, 1, run);
          write_where(str, gam, label, " estimated in Delaunay triangles");
          polyname = " ";
          break;
        case 3:
          if (w == 4 && !area_triangles(1)) stop_loop = true;
          if (stop_loop) break;
          klib::write_free(std::cout, {" Calculating averaged strain ", label, " over subnetwork", epoch});
          write_where(str, gam, label, " estimated in subnetwork");
          polyname = "SUBNET_";
          break;
        case 4:
          if (w == 4 && !area_triangles(1)) stop_loop = true;
          if (stop_loop) break;
          klib::write_free(std::cout, {" Calculating strain ", label, " over grid points"});
          set_grid(run);
          // An empty grid gets no title lines. The test after the switch then moves on to the next
          // epoch.
          if (run.poly.counts.empty()) break;
          write_where(str, gam, label, " estimated in grid");
          polyname = " ";
          break;
        default:
          break;
      }
      if (stop_loop) break;
      if (o.mode < 1 || o.mode > 4) continue;
      if (o.mode == 4 && run.poly.counts.empty()) continue;
      write_headers(str, gam, run);
      calc_strain(str, gam, polyname, epoch, run);
      klib::write_free(std::cout, {" Number of stations and polygons = ", static_cast<int>(o.effective.size()),
                                   static_cast<int>(run.poly.counts.size()), run.sites.count, epoch});
      // Each epoch has its own pair of files, finished here. Otherwise one pair collects the
      // results and is closed after the loop.
      if (per_epoch) {
        files.close(str);
        files.close(gam);
      }
    }
    // A velocity file of another format, or one without three sites the
    // option file selects, gives no strain: the run stops, nothing in place.
    klib::require_read(usable ? 1 : 0, "sarnet", "velocities of three or more selected sites", f.vel,
                       " as format " + std::to_string(fmt) + of_record);
    files.close(str);
    files.close(gam);
    // The stream is closed before the temporary file under it is removed.
    vin.close();
    if (temp) {
      klib::rm_f(temp->name());
      temp->remove();
    }
  }
  files.commit();
  klib::normal_stop();
}

}  // namespace sarnet
