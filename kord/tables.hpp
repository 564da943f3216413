#pragma once
// The program-wide tables of kord and the open files of a run.
//
// One Run object lives for the whole run and owns every table; nothing of
// kord keeps mutable state anywhere else. A routine takes the tables it reads
// and writes (see CorrectionInputs in kord/input/correctn.hpp), not the whole
// run. Each table is a plain struct with fixed capacities (the named constants
// of kord/tables/capacity.hpp) in its own header under kord/tables/ and is one
// member of Run: a new table is added as a struct in its own header and one
// more member of Run.
//
// Numbering: site numbers, entry numbers, event numbers and state indices are
// counted from 1, as they appear in files and messages (0 means "none", -1 "all
// sites" where a list allows it). The row of number k is klib::at1(array, k)
// (lib/index.hpp). Run-mode words of iomod are addressed by their word number
// (1 to 44).
#include "lib/datum.hpp"
#include "lib/oload.hpp"
#include "kord/tables/capacity.hpp"
#include "kord/tables/iomod.hpp"
#include "kord/tables/clibrary.hpp"
#include "kord/tables/srms.hpp"
#include "kord/tables/glbp.hpp"
#include "kord/tables/scode.hpp"
#include "kord/tables/sited.hpp"
#include "kord/tables/coord.hpp"
#include "kord/tables/pjac.hpp"
#include "kord/tables/rt.hpp"
#include "kord/tables/vfield.hpp"
#include "kord/tables/addp.hpp"
#include "kord/tables/quake.hpp"
#include "kord/tables/postsei.hpp"
#include "kord/tables/phsc.hpp"
#include "kord/tables/seasonal.hpp"
#include "kord/tables/rwgt.hpp"
#include "kord/tables/offset.hpp"
#include "kord/tables/inter_c.hpp"
#include "kord/tables/tdel.hpp"
#include "kord/tables/bad_sig.hpp"
#include "kord/tables/correctn.hpp"
#include "kord/tables/misc.hpp"
#include "kord/tables/mpole.hpp"
#include "kord/tables/run_files.hpp"
#include "kord/tables/live.hpp"
#include "kord/tables/idxpr.hpp"
#include "kord/tables/itouch.hpp"
#include "kord/tables/subf.hpp"
#include "kord/tables/sltn.hpp"
#include "kord/tables/erp.hpp"
#include "kord/tables/snrm.hpp"
#include "kord/tables/classic_rows.hpp"
#include "kord/tables/scratch.hpp"
#include "kord/tables/smooth.hpp"
#include "kord/tables/aprmx.hpp"
#include "kord/tables/cstr_weight.hpp"
#include "kord/tables/design_values.hpp"
#include "kord/tables/net_history.hpp"
#include "kord/tables/pertu.hpp"
#include "kord/tables/resop.hpp"
#include "kord/tables/saved_blocks.hpp"
#include "kord/tables/site_maps.hpp"
#include "kord/tables/constraints.hpp"

namespace kord {

// ------------------------------------------------------------ the run

// Every program-wide table of kord, one member per table. Large: create it
// with std::make_unique<Run>().
struct Run {
  Iomod iomod;
  Clibrary clibrary;
  Srms srms;
  klib::Datum gtable;
  Glbp glbp;
  Scode scode;
  Sited sited;
  Coord coord;
  Pjac pjac;
  Rt r_t;
  Vfield vfield;  // velocity field of the effective sites, filled by the report
  Addp addp;
  Quake quake;
  Quake2 quake2;
  Iom iom;
  Postsei postsei;
  Posts2 posts2;
  Phsc1 phsc1;
  Phsc2 phsc2;
  Seasonal seasonal;
  Season2 season2;
  Rwgt rwgt;
  Offset offset;
  InterC inter_c;
  Tdel tdel;
  BadSig bad_sig;
  Correctn correctn;
  klib::OloadTable oloadtbl{1000};  // ocean tide loading, read with "otide_load"
  Mpole mpole;                      // negated mean pole of the pole tide
  Misc misc;
  RunFiles files;
  // Pre-scan, observation blocks and state.
  Live live;
  Idxpr idxpr;
  Itouch itouch;
  Subf subf;
  Sltn sltn;
  Erp erp;
  Snrm snrm;
  ClassicRows classic;
  ScratchFile scratch;
  SmoothFile smooth;  // forward solutions for the smoother
  // The filter's tables (kord/tables/).
  Pertu pertu;
  SiteMaps maps;
  Resop resop;
  QRs q_rs;
  CstrWeight cstr_w;
  Aprmx aprmx;
  Strad strad;
  DesignValues design;
  SavedBlocks saved;
  NetHistory utpm;
  // The constraint steps after the filter (kord/tables/constraints.hpp).
  FrameTerms frame;
  CstrTable cstr_table;
};

// The listed sites of the run (the sites of the input list).
inline ListedSites listed_sites(const Run& run) {
  return ListedSites{std::span<const std::string>(run.scode.name.data(), static_cast<std::size_t>(run.glbp.nsite()))};
}

}  // namespace kord
