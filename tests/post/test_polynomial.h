// Polynomials in z and r with exact derivatives and division by r, for the
// known-answer checks of the field fits.
#pragma once

#include <cmath>
#include <map>
#include <utility>

namespace qz::testing {

class Poly {
 public:
  Poly() = default;
  Poly(double c) {  // NOLINT: a constant converts implicitly
    if (c != 0.0) terms_[{0, 0}] = c;
  }
  static Poly Z() { return Monomial(1.0, 1, 0); }
  static Poly R() { return Monomial(1.0, 0, 1); }
  static Poly Monomial(double c, int a, int b) {
    Poly p;
    p.terms_[{a, b}] = c;
    return p;
  }

  friend Poly operator+(const Poly& p, const Poly& q) {
    Poly s = p;
    for (const auto& [e, c] : q.terms_) s.terms_[e] += c;
    return s;
  }
  friend Poly operator-(const Poly& p, const Poly& q) { return p + (-1.0) * q; }
  friend Poly operator*(const Poly& p, const Poly& q) {
    Poly s;
    for (const auto& [e1, c1] : p.terms_)
      for (const auto& [e2, c2] : q.terms_) s.terms_[{e1.first + e2.first, e1.second + e2.second}] += c1 * c2;
    return s;
  }

  double operator()(double z, double r) const {
    double s = 0.0;
    for (const auto& [e, c] : terms_) s += c * std::pow(z, e.first) * std::pow(r, e.second);
    return s;
  }
  Poly Dz() const {
    Poly s;
    for (const auto& [e, c] : terms_)
      if (e.first > 0) s.terms_[{e.first - 1, e.second}] += c * e.first;
    return s;
  }
  Poly Dr() const {
    Poly s;
    for (const auto& [e, c] : terms_)
      if (e.second > 0) s.terms_[{e.first, e.second - 1}] += c * e.second;
    return s;
  }
  // p / r; the terms free of r (which must vanish) are dropped.
  Poly DivR() const {
    Poly s;
    for (const auto& [e, c] : terms_)
      if (e.second > 0) s.terms_[{e.first, e.second - 1}] += c;
    return s;
  }

 private:
  std::map<std::pair<int, int>, double> terms_;
};

}  // namespace qz::testing
