#pragma once
// Sorting and searching of real values, integers and fixed-length names, and
// the machine's system name. Positions are counted from 1; an index list
// entry j holds the input position of the key that now stands at position j.
// Names compare character by character by character code over a given
// length, the shorter one padded with blanks.
#include <span>
#include <string>
#include <string_view>

namespace klib {

// Exchange sort of x(1..n) in place, mode 1 ascending, 2 descending; the
// entries of index (when not empty) move with their values. Equal neighbours
// are never exchanged; passes stop after one without an exchange, at most
// 32000 passes. The caller fills the index (1 to n) before the call.
void sort_real1(int n, std::span<double> x, std::span<int> index, int mode);

// Insertion sorts with halving search: keys (names compared over `len`
// characters) sorted ascending in place; index receives the permutation.
// Equal integers keep their input order; equal names do not (three equal
// names come out second, first, third): the insertion positions are those of
// ibtree_idx_c.
void sort_fast_i(int n, std::span<int> keys, std::span<int> index);
void sort_fast_c(int n, std::size_t len, std::span<std::string> names, std::span<int> index);

// Position (1 to n + 1) at which key is to be inserted in the ascending
// list(1..n): for integers 1 plus the number of entries not greater than the
// key; for names (compared over `len` characters) the position the tie rules
// of the halving give (an equal key of a one-entry list goes in front).
int ibtree_idx_i(int n, std::span<const int> list, int key);
int ibtree_idx_c(int n, std::span<const std::string> list, std::string_view key, std::size_t len);

// Position of an entry of the ascending name list(1..n) equal to key over the
// first `len` characters (with repeated names the first equal entry the
// halving meets), or 0.
int mb_name(int n, std::size_t len, std::span<const std::string> list, std::string_view key);

// Compares the first len characters of a and b (blank-padded): <0, 0 or >0.
int compare_names(std::string_view a, std::string_view b, std::size_t len);

// The system name of the machine (uname), at most 10 characters, into the
// first `length` characters of name (its further characters are left as they
// were); length 0 and name untouched when it cannot be had.
void getmac(std::string& name, int& length);

}  // namespace klib
