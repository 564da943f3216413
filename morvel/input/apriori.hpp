#pragma once
// The apriori values of a job's site parameters at its first epoch: taken
// from the apriori records by their windows, then moved by the coordinate
// jumps and offsets of the correction files.
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "lib/record.hpp"

#include "lib/datum.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The tables the apriori update reads and the apriori values it sets.
struct AprioriTables {
  Params& params;         // apriori values set here
  const Active& active;   // active index of each listed parameter
  const Sites& sites;
  const Glbp& glbp;       // (1) listed sites, (2) additional apriori records
  const Categ& categ;     // (1) site coordinate and velocity parameters
  double semi;            // semi-major axis of the datum
  double e2;              // e^2 of the datum
  int apr_att;            // apriori attribute of the drive file
};
AprioriTables apriori_tables(Run& run);

// mode 1: the apriori values of the active site parameters (types 1-12) from
// the apriori records whose windows hold the epoch (t1 < t <= t2); mode 2: the
// coordinate jumps of the jump file (is, rewound first) between each site's
// apriori epoch and the epoch; mode 3: the offsets of the offset file whose
// window holds the site's apriori epoch. A record of the jump or offset file
// that does not read stops the run with the file and the line.
void update_coor_apr(const AprioriTables& t, std::istream* is, const std::string& file_name, double epoch,
                     int mode);

// The form of the entries of a correction file: the words an entry holds
// (the site name the last of them), what the messages call an entry, and
// the records are read whole, as words.
struct CorrectionForm {
  int words;
  std::string_view what;
};
// Jump file: epoch, east, north, up, site.
inline constexpr CorrectionForm jump_form{5, "a jump line"};
// Offset file: start, end, east, north, up, attribute, site.
inline constexpr CorrectionForm offset_form{7, "an offset line"};

// The entries of a jump or offset correction file: the count (lib's
// correction_count), then that many records; a record that begins with "*"
// is a comment and counts among them, each other goes to take (whole). Returns the count. An entry is read as words: a tab among
// them, a comment line, a blank line, a line with fewer or more words than
// the form, and a file that ends before its count stop the run naming the
// file and the line (lib/listwords.hpp). A line after the records the count
// announces is named on the streams of `notes` (lines_after_count); the
// reads that take the file again at every job name nothing.
int for_each_correction(klib::RecordReader& rr, const CorrectionForm& form,
                        const std::function<void(const std::string&)>& take,
                        std::span<std::ostream* const> notes = {});

}  // namespace morvel
