// The tables of the constraint steps, bound to a run.
#include "kord/constraints/cmd_tables.hpp"

#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

// The result mostly holds references into `run` and `iom_list`, so both must outlive it, and what
// a constraint step writes lands directly in the run. The initialisers are positional and have to
// follow the member order of CmdTables. `drive` and `report` may be null: without a drive file,
// and when output is switched off or its stream is not open. `line` is not given and starts at 0.
CmdTables cmd_tables(Run& run, IomArray& iom_list, std::ostream& out) {
  RunFiles& f = run.files;
  return CmdTables{f.drive ? &*f.drive : nullptr,
                   f.drive_name,
                   run.live,
                   run.glbp,
                   run.scode,
                   run.sited,
                   run.coord,
                   run.pjac,
                   run.addp,
                   run.quake,
                   run.iom,
                   run.postsei,
                   run.posts2,
                   run.phsc1,
                   run.iomod,
                   run.clibrary,
                   run.gtable,
                   event_tables(run),
                   run.snrm,
                   run.cstr_w,
                   run.srms,
                   run.cstr_table,
                   iom_list,
                   run.inter_c,
                   run.frame,
                   run.iomod(io::output) > 0 && f.output.is_open() ? &f.output.s : nullptr,
                   out};
}

void table_row(CmdTables& t, std::string_view layout, std::initializer_list<klib::Item> items, double chi2,
               double dchi2) {
  std::string line = klib::format_result(layout, items, t.report ? klib::output_name(*t.report) : "");
  // Written before the next statement moves the text into the table row, which leaves `line`
  // without it.
  if (t.report) *t.report << line << '\n';
  t.table.rows.push_back(CstrRow{std::move(line), chi2, dchi2});
}

void name_mismatch(const CmdTables& t, const std::string& word, std::string_view what) {
  if (t.report) *t.report << klib::input_warning_text(t.drive_name, t.line, word, what) << '\n';
}

double number_of(const CmdTables& t, const std::string& word) {
  int iv = 0;
  double v = 0.0;
  int ierr = 0;
  klib::sread(word, iv, v, 2, ierr);
  // The message locates the word by `t.line`, so that has to be set before a command's words are
  // read.
  if (ierr != 0) klib::input_error(t.drive_name, t.line, word, "not a number");
  return v;
}

}  // namespace kord
