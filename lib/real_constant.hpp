#pragma once
// The real-constant grammar of the record layer, shared by the fixed-column
// reader and the free-format reader:
//
//   [sign] digits [. [digits]] [exponent]   or   [sign] . digits [exponent]
//   exponent: a letter E, D or Q (either case) with an optional sign and
//             digits, or a sign and digits alone ("1.5-3" is 1.5e-3)
//
// The two forms differ only where the reads differ:
//   field  (Fw.d, Ew.d, Dw.d, Gw.d): blanks before and after the constant
//          are passed over, and a blank field or a point alone reads as
//          zero; without a point the last d digits are decimals; without an
//          exponent the value is divided by 10**k (the scale factor). A field
//          holds one number: one whose characters are split by blanks, or
//          that ends in a sign or an exponent letter with no digits after it
//          (a sign alone too), is cut (`cut`, see field_cut): a value that
//          slipped a column into or out of the field would read otherwise.
//   list   (free format): the constant has no blanks, needs a digit, and an
//          exponent needs digits; "inf", "infinity" and "nan" (any case,
//          optionally signed) are accepted.
//
// One conversion rule for both: the value is the decimal constant correctly
// rounded to the target type; one below the smallest subnormal reads as a
// zero of its sign; one beyond the largest finite value gives `overflow` with
// an infinity of its sign in `out`. The caller decides what an overflow means
// (the fixed-column reader reports an error, the free-format reader keeps the
// infinity).
#include <cstddef>
#include <string>
#include <string_view>

namespace klib {

enum class RealForm { field, list };
// cut: a field that would read as a number were its blanks ignored and a
// bare sign or exponent letter at its end taken as nothing (field_cut).
enum class RealStatus { ok, bad, overflow, cut };

// Why the text of a numeric field (the columns of an I, F, E, D or G field
// read as a number) is cut, or none: its characters split by blanks, or a
// sign or an exponent letter (E, D or Q, after a digit) ending it with no
// digits after. Blanks before and after the text are as written.
enum class FieldCut { none, split, bare_sign, bare_exponent };
FieldCut field_cut(std::string_view field);

// The reason of a read that fails on a cut field of columns first..last
// (from 1): "the field of columns 29-37 holds characters split by blanks: it
// is cut".
std::string field_cut_reason(FieldCut cut, std::size_t first, std::size_t last);

// d: decimals implied by the descriptor, k: scale factor (field form only).
template <class T>
RealStatus read_real_constant(std::string_view text, RealForm form, T& out, int d = 0, int k = 0);

extern template RealStatus read_real_constant<double>(std::string_view, RealForm, double&, int, int);
extern template RealStatus read_real_constant<float>(std::string_view, RealForm, float&, int, int);

}  // namespace klib
