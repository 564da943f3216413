#pragma once
// rastovel: the postseismic table.
//
// For every event of a post-seismic event list the table names the sites of a
// site list that a net file holds, each with the event's sigma three times and
// the three velocity fields of its net-file record:
//   record 1      (I3)                                 number of events
//   event line    (F9.4,I5,3X,A2,3X,A2,3X,F6.2)        epoch, site lines, tag, decay code, factor
//   site line     (2X,A8,6(2X,F7.4))                   name, 3 sigmas, 3 values
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rastovel {

inline constexpr int max_events = 10;
inline constexpr int max_net_lines = 2000;  // lines of the net file read, comments included
inline constexpr int version_lines = 10;    // lines of the net file scanned for its "Format" line
inline constexpr int max_event_sites = 500;

struct Event {
  double epoch = 0.0;
  std::string tag;    // 2 characters
  std::string decay;  // 2 characters
  double sigma = 0.0;
};

struct NetSite {
  std::string name;  // 8 characters
  std::array<double, 3> vel{};
  long line = 0;     // the record's line of the net file
};

// The factor argument: its first 8 characters read as (F6.2) ("150" gives
// 1.50); 1.0 when the argument is empty. Stops on a text that is no number.
double read_factor(std::string_view arg);

// The event list: a count, then one record per event (epoch, tag, decay code,
// sigma) in free format. Stops (no text) when the count is not positive.
std::vector<Event> read_events(std::istream& is, const std::string& name);

// The net sites of the first 2000 lines of a net file (name and velocities,
// columns 2-9 and 69-92 in every version), each record read in the layout of
// the file's version (the last "Format" line among the first 10 lines, V1
// without one) or, when it does not read in that one, in the V1 layout: a
// record that reads in neither is passed over with a warning line on
// standard output naming the file, the line and why; one that a column the
// layout keeps blank cuts stops the run. A record's epoch is not used; one
// outside 1000 to 3000 other than 0 (a velocity's digit glued onto it) is
// named with a warning line. A line that is a comment by its column 1 but
// reads as a record (net_record_early_warning) is named too.
std::vector<NetSite> read_net_sites(std::istream& is, const std::string& name);

// The block of one event: each name of the site list matched as a prefix
// against the net sites (the first one that begins with it). Stops (no text)
// when the list's count is not positive. A name that the same search finds
// at another net site when the case of letters is set aside (case_twin_match)
// is named with a warning line that gives both places (`net_name` names the
// net file there).
std::vector<NetSite> site_block(std::istream& is, const std::string& name, const std::vector<NetSite>& net,
                                const std::string& net_name = "the net file");

// Writes the table.
void write_table(std::ostream& os, const std::vector<Event>& events,
                 const std::vector<NetSite>& block, double factor);

void run(std::span<char* const> argv);

}  // namespace rastovel
