// Double-double arithmetic: an unevaluated sum hi + lo carrying about 106 bits, from plain IEEE double operations.
#pragma once

namespace pellowin {

// Every operation here relies on round-to-nearest double arithmetic without
// fused multiply-add (the build keeps contraction off), so the error terms below
// are exact. Relative errors: add and mul about 2^-104, div about 2^-103.
struct DoubleDouble {
  double hi;
  double lo;
};

// a + b = s + e exactly, for any a and b.
inline DoubleDouble two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// a + b = s + e exactly, when |a| >= |b| (or a is 0).
inline DoubleDouble fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's split: a = hi + lo with hi holding the top 26 bits (|a| below 2^995).
inline DoubleDouble split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b = p + e exactly (no overflow, no underflow of the partial products).
inline DoubleDouble two_prod(double a, double b) {
  const double p = a * b;
  const DoubleDouble as = split(a);
  const DoubleDouble bs = split(b);
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

inline DoubleDouble dd_add(DoubleDouble x, DoubleDouble y) {
  DoubleDouble s = two_sum(x.hi, y.hi);
  const DoubleDouble t = two_sum(x.lo, y.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

inline DoubleDouble dd_add(DoubleDouble x, double y) {
  DoubleDouble s = two_sum(x.hi, y);
  s.lo += x.lo;
  return fast_two_sum(s.hi, s.lo);
}

inline DoubleDouble dd_neg(DoubleDouble x) { return {-x.hi, -x.lo}; }

inline DoubleDouble dd_mul(DoubleDouble x, DoubleDouble y) {
  DoubleDouble p = two_prod(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return fast_two_sum(p.hi, p.lo);
}

inline DoubleDouble dd_mul(DoubleDouble x, double y) {
  DoubleDouble p = two_prod(x.hi, y);
  p.lo += x.lo * y;
  return fast_two_sum(p.hi, p.lo);
}

inline DoubleDouble dd_div(DoubleDouble x, DoubleDouble y) {
  const double q1 = x.hi / y.hi;
  DoubleDouble r = dd_add(x, dd_neg(dd_mul(y, q1)));
  const double q2 = r.hi / y.hi;
  r = dd_add(r, dd_neg(dd_mul(y, q2)));
  const double q3 = r.hi / y.hi;
  return dd_add(fast_two_sum(q1, q2), q3);
}

}  // namespace pellowin
