#pragma once
// The real-constant grammar of the record layer, shared by the fixed-column
// reader and the free-format reader:
//
//   [sign] digits [. [digits]] [exponent]   or   [sign] . digits [exponent]
//   exponent: a letter E, D or Q (either case) with an optional sign and
//             digits, or a sign and digits alone ("1.5-3" is 1.5e-3)
//
// The two forms differ only where the reads differ:
//   field  (Fw.d, Ew.d, Dw.d, Gw.d): blanks anywhere are ignored; a blank
//          field, a sign or a point alone read as zero; without a point the
//          last d digits are decimals; without an exponent the value is
//          divided by 10**k (the scale factor); a sign after the exponent
//          letter may stand without digits (a zero exponent).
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
#include <string_view>

namespace klib {

enum class RealForm { field, list };
enum class RealStatus { ok, bad, overflow };

// d: decimals implied by the descriptor, k: scale factor (field form only).
template <class T>
RealStatus read_real_constant(std::string_view text, RealForm form, T& out, int d = 0, int k = 0);

extern template RealStatus read_real_constant<double>(std::string_view, RealForm, double&, int, int);
extern template RealStatus read_real_constant<float>(std::string_view, RealForm, float&, int, int);

}  // namespace klib
