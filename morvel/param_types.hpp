/*
 * Ties every parameter type number to its name code, its unit and the meaning of its numbers in a
 * compile-time table, and offers a bounds-checked lookup by number. The table is addressed by
 * position: param_type subtracts one from the number and never compares it with the row's own type
 * field, so the rows have to stay contiguous and ascending from 1. Numbers with no defined
 * parameter therefore keep a filler row, which holds the later rows in place. Nothing here changes
 * at run time, so lookups need no setup and also work in constant expressions.
 */
#pragma once
// The parameter types of morvel's estimate parameter list, one row per type
// 1-115: the code a name carries in characters 10-16, what the parameter is,
// the unit label of the report's parameter table, its category, what the two
// epochs of a list line mean, what the apriori value holds and the line that
// follows a line of the type. The reader's name check and the report's unit
// labels take their codes and units from here, and
// docs/formats/morvel-lists.md prints the table.
#include <span>
#include <string_view>

namespace morvel {

// The rows fill this struct by position, not by field name. Seven of the eight fields are string
// views, so two texts given in the wrong order still compile; a field that is added or moved means
// going through every row. The views own no characters. They point at string literals, which live
// as long as the program, so a copied row or a kept view stays valid.
struct ParamType {
  // Equal to the row's index plus one: the row at index 70 carries 71. The lookup relies on this
  // but does not test it, so a row inserted in the middle without renumbering would make every
  // later number return its neighbour's data.
  int type;
  // Filled for types 1-26 and 101-115 only. Each filled code is exactly seven characters, the
  // length of positions 10 to 16 counted from 1, so in a zero-based string it lines up with offset
  // 9. No two types share a filled code. The underscores are part of the code and keep its length:
  // "rota__x" is the rotation of type 13, while "rota_vx" is the rate of type 16. An empty code
  // must be tested for before comparing, since it says that any name is accepted, not that the
  // name should be blank.
  std::string_view code;      // characters 10-16 of the name; empty: not checked
  // Descriptive text, not a key: several types share one wording, such as 39 to 44 or 71 to 73, so
  // it cannot tell them apart. For the phases it also states the pairing rule. The partner
  // amplitude is found by site and name characters 11-16, which leaves out character 10, so the
  // two names may differ there. The text "none defined" marks a filler row.
  std::string_view meaning;
  // The blanks are padding and belong to the label: " mas " and "m/yr " are both five characters
  // wide, and trimming them would shift the table's columns. The label can differ from the unit of
  // the apriori value. Types 7 to 12 are labelled mm/yr with an apriori velocity in m/yr, a factor
  // of 1000; types 4 and 5 are labelled dms with an apriori angle in radians; types 36 to 38 and
  // 45 to 56 are labelled (mm) with an amplitude in metres. Do not use the label to interpret a
  // value read from the list.
  std::string_view unit;      // unit label of the parameter table (5 characters)
  // Groups types that are handled alike, and is the plainest way to recognise a filler row: types
  // 66-70, 83-85 and 90-100 have "none" here. A category need not be one unbroken idea of axes:
  // jumps 27-32 and amplitudes 33-38 each run X, Y, Z and then east, north, up, and the phases
  // 39-44 belong to the same "periodic" category as their amplitudes.
  std::string_view category;
  // The same two numbers change meaning with the type, so the type has to be known before t1 and
  // t2 are used as dates. For a window both are epochs. For periodic terms t2 is a length in days,
  // and for the decays it is a length in years; subtracting a reference epoch from it, as is right
  // for a window's end, would give a meaningless number. The phases take both values in the sense
  // of their amplitude. Filler rows leave this empty.
  std::string_view epochs;    // what t1 and t2 hold
  // Also records where the number comes from and any scaling of the sigma. For types 4 and 104 to
  // 106 the sigma is not used as listed. Type 4 divides it by cos(latitude), because a given
  // distance on the ground spans more longitude away from the equator: at latitude 60 degrees the
  // cosine is 0.5 and the sigma doubles. Type 5 needs no such step, since latitude does not
  // stretch this way. Types 104 to 106 multiply it by 1000, so 0.002 becomes 2.
  std::string_view apriori;   // what the apriori value holds
  // Decides how many lines one parameter takes up in the list, so a wrong entry would throw off
  // everything read after it. Types 71-73 and 77-79 bring 8 reals and an integer, types 74-76 and
  // 80-82 bring 10 reals and an integer, and types 86 and 87 bring 3 reals. Types 88 and 89 are
  // aquifer terms too but have no extra line, so the category alone does not tell whether one
  // follows.
  std::string_view follows;   // the line that follows a line of the type; empty: none
};

// Being inline, the table is one object shared by all source files that include the header, so a
// row has the same address everywhere and row pointers may be compared. The array length is taken
// from the initialiser, and the lookup's upper limit follows it: a row 116 added at the end
// becomes reachable without another change. To give a filler number a meaning, edit its row in
// place; removing or inserting rows shifts every number behind them.
inline constexpr ParamType param_types[] = {
    {1, "coor__x", "site position X", "meter", "site", "window of validity", "position (m), taken from the net file for a listed site", ""},
    {2, "coor__y", "site position Y", "meter", "site", "window of validity", "position (m), taken from the net file for a listed site", ""},
    {3, "coor__z", "site position Z", "meter", "site", "window of validity", "position (m), taken from the net file for a listed site", ""},
    {4, "coor__e", "site position east (longitude)", " dms ", "site", "window of validity", "longitude (radians), taken from the net file for a listed site; the sigma is divided by cos(latitude)", ""},
    {5, "coor__n", "site position north (latitude)", " dms ", "site", "window of validity", "latitude (radians), taken from the net file for a listed site", ""},
    {6, "coor__u", "site position up (height)", "meter", "site", "window of validity", "height (m), taken from the net file for a listed site", ""},
    {7, "velo__x", "site velocity X", "mm/yr", "site", "window of validity", "velocity (m/yr), taken from the net file for a listed site", ""},
    {8, "velo__y", "site velocity Y", "mm/yr", "site", "window of validity", "velocity (m/yr), taken from the net file for a listed site", ""},
    {9, "velo__z", "site velocity Z", "mm/yr", "site", "window of validity", "velocity (m/yr), taken from the net file for a listed site", ""},
    {10, "velo__e", "site velocity east", "mm/yr", "site", "window of validity", "velocity (m/yr), taken from the net file for a listed site", ""},
    {11, "velo__n", "site velocity north", "mm/yr", "site", "window of validity", "velocity (m/yr), taken from the net file for a listed site", ""},
    {12, "velo__u", "site velocity up", "mm/yr", "site", "window of validity", "velocity (m/yr), taken from the net file for a listed site", ""},
    {13, "rota__x", "network rotation about X", " mas ", "network", "window of validity", "rotation (mas)", ""},
    {14, "rota__y", "network rotation about Y", " mas ", "network", "window of validity", "rotation (mas)", ""},
    {15, "rota__z", "network rotation about Z", " mas ", "network", "window of validity", "rotation (mas)", ""},
    {16, "rota_vx", "network rotation rate about X", "mas/d", "network", "window of validity", "rotation rate", ""},
    {17, "rota_vy", "network rotation rate about Y", "mas/d", "network", "window of validity", "rotation rate", ""},
    {18, "rota_vz", "network rotation rate about Z", "mas/d", "network", "window of validity", "rotation rate", ""},
    {19, "tran__x", "network translation along X", "meter", "network", "window of validity", "translation (m)", ""},
    {20, "tran__y", "network translation along Y", "meter", "network", "window of validity", "translation (m)", ""},
    {21, "tran__z", "network translation along Z", "meter", "network", "window of validity", "translation (m)", ""},
    {22, "tran_vx", "network translation rate along X", "m/yr ", "network", "window of validity", "translation rate (m/yr)", ""},
    {23, "tran_vy", "network translation rate along Y", "m/yr ", "network", "window of validity", "translation rate (m/yr)", ""},
    {24, "tran_vz", "network translation rate along Z", "m/yr ", "network", "window of validity", "translation rate (m/yr)", ""},
    {25, "scal__x", "network scale", " ppb ", "network", "window of validity", "scale (ppb)", ""},
    {26, "scal__v", "network scale rate", "ppb/y", "network", "window of validity", "scale rate (ppb/yr)", ""},
    {27, "", "jump of the site's X position", "meter", "jump", "t1 jump epoch, t2 epoch at which the jump ends", "jump (m)", ""},
    {28, "", "jump of the site's Y position", "meter", "jump", "t1 jump epoch, t2 epoch at which the jump ends", "jump (m)", ""},
    {29, "", "jump of the site's Z position", "meter", "jump", "t1 jump epoch, t2 epoch at which the jump ends", "jump (m)", ""},
    {30, "", "jump of the site's east position", "meter", "jump", "t1 jump epoch, t2 epoch at which the jump ends", "jump (m)", ""},
    {31, "", "jump of the site's north position", "meter", "jump", "t1 jump epoch, t2 epoch at which the jump ends", "jump (m)", ""},
    {32, "", "jump of the site's up position", "meter", "jump", "t1 jump epoch, t2 epoch at which the jump ends", "jump (m)", ""},
    {33, "", "periodic amplitude, X", "meter", "periodic", "t1 reference epoch, t2 period (days)", "amplitude (m)", ""},
    {34, "", "periodic amplitude, Y", "meter", "periodic", "t1 reference epoch, t2 period (days)", "amplitude (m)", ""},
    {35, "", "periodic amplitude, Z", "meter", "periodic", "t1 reference epoch, t2 period (days)", "amplitude (m)", ""},
    {36, "", "periodic amplitude, east", "(mm) ", "periodic", "t1 reference epoch, t2 period (days)", "amplitude (m)", ""},
    {37, "", "periodic amplitude, north", "(mm) ", "periodic", "t1 reference epoch, t2 period (days)", "amplitude (m)", ""},
    {38, "", "periodic amplitude, up", "(mm) ", "periodic", "t1 reference epoch, t2 period (days)", "amplitude (m)", ""},
    {39, "", "periodic phase, partner of the amplitude with the same site and name characters 11-16", "degre", "periodic", "as its amplitude", "phase (degrees)", ""},
    {40, "", "periodic phase, partner of the amplitude with the same site and name characters 11-16", "degre", "periodic", "as its amplitude", "phase (degrees)", ""},
    {41, "", "periodic phase, partner of the amplitude with the same site and name characters 11-16", "degre", "periodic", "as its amplitude", "phase (degrees)", ""},
    {42, "", "periodic phase, partner of the amplitude with the same site and name characters 11-16", "degre", "periodic", "as its amplitude", "phase (degrees)", ""},
    {43, "", "periodic phase, partner of the amplitude with the same site and name characters 11-16", "degre", "periodic", "as its amplitude", "phase (degrees)", ""},
    {44, "", "periodic phase, partner of the amplitude with the same site and name characters 11-16", "degre", "periodic", "as its amplitude", "phase (degrees)", ""},
    {45, "", "exponential decay, X", "(mm) ", "exponential decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {46, "", "exponential decay, Y", "(mm) ", "exponential decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {47, "", "exponential decay, Z", "(mm) ", "exponential decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {48, "", "exponential decay, east", "(mm) ", "exponential decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {49, "", "exponential decay, north", "(mm) ", "exponential decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {50, "", "exponential decay, up", "(mm) ", "exponential decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {51, "", "logarithmic decay, X", "(mm) ", "logarithmic decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {52, "", "logarithmic decay, Y", "(mm) ", "logarithmic decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {53, "", "logarithmic decay, Z", "(mm) ", "logarithmic decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {54, "", "logarithmic decay, east", "(mm) ", "logarithmic decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {55, "", "logarithmic decay, north", "(mm) ", "logarithmic decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {56, "", "logarithmic decay, up", "(mm) ", "logarithmic decay", "t1 start epoch, t2 time constant (years)", "amplitude (m)", ""},
    {57, "", "antenna phase-centre term, component 1", "meter", "phase centre", "window of validity", "offset (m)", ""},
    {58, "", "antenna phase-centre term, component 2", "meter", "phase centre", "window of validity", "offset (m)", ""},
    {59, "", "antenna phase-centre term, component 3", "meter", "phase centre", "window of validity", "offset (m)", ""},
    {60, "", "pole X", " mas ", "Earth orientation", "window of validity", "value (mas)", ""},
    {61, "", "pole Y", " mas ", "Earth orientation", "window of validity", "value (mas)", ""},
    {62, "", "UT1", " mas ", "Earth orientation", "window of validity", "value (mas)", ""},
    {63, "", "pole X rate", "-----", "Earth orientation", "window of validity", "rate", ""},
    {64, "", "pole Y rate", "-----", "Earth orientation", "window of validity", "rate", ""},
    {65, "", "UT1 rate", " ms/d", "Earth orientation", "window of validity", "rate", ""},
    {66, "", "none defined", "-----", "none", "", "", ""},
    {67, "", "none defined", "-----", "none", "", "", ""},
    {68, "", "none defined", "-----", "none", "", "", ""},
    {69, "", "none defined", "-----", "none", "", "", ""},
    {70, "", "none defined", "-----", "none", "", "", ""},
    {71, "", "fault slip on a point source or small fault, given by its reference point", "meter", "fault", "window of validity", "slip (m)", "geometry line: 8 reals and an integer"},
    {72, "", "fault slip on a point source or small fault, given by its reference point", "meter", "fault", "window of validity", "slip (m)", "geometry line: 8 reals and an integer"},
    {73, "", "fault slip on a point source or small fault, given by its reference point", "meter", "fault", "window of validity", "slip (m)", "geometry line: 8 reals and an integer"},
    {74, "", "fault slip on a rectangular fault", "meter", "fault", "window of validity", "slip (m)", "geometry line: 10 reals and an integer"},
    {75, "", "fault slip on a rectangular fault", "meter", "fault", "window of validity", "slip (m)", "geometry line: 10 reals and an integer"},
    {76, "", "fault slip on a rectangular fault", "meter", "fault", "window of validity", "slip (m)", "geometry line: 10 reals and an integer"},
    {77, "", "fault slip rate on a point source or small fault, given by its reference point", "m/yr ", "fault", "window of validity", "slip rate (m/yr)", "geometry line: 8 reals and an integer"},
    {78, "", "fault slip rate on a point source or small fault, given by its reference point", "m/yr ", "fault", "window of validity", "slip rate (m/yr)", "geometry line: 8 reals and an integer"},
    {79, "", "fault slip rate on a point source or small fault, given by its reference point", "m/yr ", "fault", "window of validity", "slip rate (m/yr)", "geometry line: 8 reals and an integer"},
    {80, "", "fault slip rate on a rectangular fault", "m/yr ", "fault", "window of validity", "slip rate (m/yr)", "geometry line: 10 reals and an integer"},
    {81, "", "fault slip rate on a rectangular fault", "m/yr ", "fault", "window of validity", "slip rate (m/yr)", "geometry line: 10 reals and an integer"},
    {82, "", "fault slip rate on a rectangular fault", "m/yr ", "fault", "window of validity", "slip rate (m/yr)", "geometry line: 10 reals and an integer"},
    {83, "", "none defined", "-----", "none", "", "", ""},
    {84, "", "none defined", "-----", "none", "", "", ""},
    {85, "", "none defined", "-----", "none", "", "", ""},
    {86, "", "aquifer volume term", "-----", "aquifer", "window of validity", "value", "aquifer line: 3 reals"},
    {87, "", "aquifer volume term", "-----", "aquifer", "window of validity", "value", "aquifer line: 3 reals"},
    {88, "", "aquifer term without an aquifer line", "-----", "aquifer", "window of validity", "value", ""},
    {89, "", "aquifer term without an aquifer line", "-----", "aquifer", "window of validity", "value", ""},
    {90, "", "none defined", "-----", "none", "", "", ""},
    {91, "", "none defined", "-----", "none", "", "", ""},
    {92, "", "none defined", "-----", "none", "", "", ""},
    {93, "", "none defined", "-----", "none", "", "", ""},
    {94, "", "none defined", "-----", "none", "", "", ""},
    {95, "", "none defined", "-----", "none", "", "", ""},
    {96, "", "none defined", "-----", "none", "", "", ""},
    {97, "", "none defined", "-----", "none", "", "", ""},
    {98, "", "none defined", "-----", "none", "", "", ""},
    {99, "", "none defined", "-----", "none", "", "", ""},
    {100, "", "none defined", "-----", "none", "", "", ""},
    {101, "1pos__x", "satellite position X", "meter", "satellite", "window of validity", "taken from the satellite list", ""},
    {102, "2pos__y", "satellite position Y", "meter", "satellite", "window of validity", "taken from the satellite list", ""},
    {103, "3pos__z", "satellite position Z", "meter", "satellite", "window of validity", "taken from the satellite list", ""},
    {104, "4vel__x", "satellite velocity X", " mm/s", "satellite", "window of validity", "taken from the satellite list; the sigma is multiplied by 1000", ""},
    {105, "5vel__y", "satellite velocity Y", " mm/s", "satellite", "window of validity", "taken from the satellite list; the sigma is multiplied by 1000", ""},
    {106, "6vel__z", "satellite velocity Z", " mm/s", "satellite", "window of validity", "taken from the satellite list; the sigma is multiplied by 1000", ""},
    {107, "7rad__r", "satellite force term r", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {108, "8axi__y", "satellite force term y", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {109, "9axi__b", "satellite force term b", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {110, "h1ra__c", "satellite harmonic term of order 1, c", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {111, "h1ra__s", "satellite harmonic term of order 1, s", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {112, "h2ax__c", "satellite harmonic term of order 2, c", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {113, "h2ax__s", "satellite harmonic term of order 2, s", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {114, "h3ax__c", "satellite harmonic term of order 3, c", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
    {115, "h3ax__s", "satellite harmonic term of order 3, s", "none ", "satellite", "window of validity", "taken from the satellite list", ""},
};

// The row of a type; nullptr outside 1-115.
constexpr const ParamType* param_type(int type) {
  // The limit is the row count, 115 at present, so 0, -3 and 116 all give nullptr, and a caller
  // with a number from input must test for it. A number inside the range that has no defined
  // parameter, such as 68, does not give nullptr but its filler row. The cast keeps the comparison
  // between signed integers.
  if (type < 1 || type > static_cast<int>(std::size(param_types))) return nullptr;
  // Types count from 1 and the array from 0, so type 1 is element 0 and type 115 is element 114.
  // The pointer refers to the constant table itself, so it stays valid for the whole run and must
  // not be freed.
  return &param_types[type - 1];
}

}  // namespace morvel
