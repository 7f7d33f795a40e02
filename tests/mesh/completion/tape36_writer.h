// A small writer of boundary-point files in the layout the mesh generator
// writes (region records, then the segment record), for fixtures of the
// mesh completion. Only the numbers and the tags matter to the reader.
#pragma once

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/text/fortran_format.h"

namespace qz::testing {

struct Tape36Point {
  int k = 0, l = 0;
  double x = 0.0, y = 0.0;  // cm
};

struct Tape36Region {
  int number = 1;
  int mat = 1;
  double cur = 0.0;
  double den = 0.0;  // the imaginary drive value of an RF region
  int itri = 0;
  int ibound = 1;
  int listSwitch = 0;  // -1: the nodes stay out of the boundary list
  // Wavelength, phase, x1, y1, x2, y2 of a sinusoidal drive line.
  std::optional<std::array<double, 6>> drive;
  std::vector<Tape36Point> points;
};

struct Tape36Segment {
  int k1 = 0, l1 = 0, k2 = 0, l2 = 0;
};

inline std::string Tape36Real(double value, int width = 17) {
  return " " + fortran::G(value, width, width == 17 ? 9 : 7);
}

inline std::string Tape36PointRow(const Tape36Point& p) {
  return " " + fortran::I(p.k, 6) + fortran::I(p.l, 6) + Tape36Real(p.x) + Tape36Real(p.y);
}

inline std::string Tape36RegionText(const Tape36Region& r) {
  std::string head = " " + fortran::I(r.number, 6) + fortran::I(r.mat, 6) + Tape36Real(r.cur) + Tape36Real(r.den) +
                     fortran::I(r.itri, 3) + fortran::I(r.ibound, 3) + fortran::I(r.listSwitch, 3);
  std::string text;
  if (r.drive) {
    const auto& d = *r.drive;
    text += head + "\n";
    text += Tape36Real(d[0], 15) + Tape36Real(d[1], 15) + "\n";
    text += Tape36Real(d[2], 15) + Tape36Real(d[3], 15) + Tape36Real(d[4], 15) + Tape36Real(d[5], 15) + "  region\n";
  } else {
    text += head + "  region\n";
  }
  for (std::size_t i = 0; i + 1 < r.points.size(); ++i) text += Tape36PointRow(r.points[i]) + "\n";
  if (!r.points.empty()) text += Tape36PointRow(r.points.back()) + "  count\n";
  return text + "\n";
}

inline std::string Tape36SegmentText(const std::vector<Tape36Segment>& segments) {
  if (segments.empty()) return "";
  std::string text = " 9999999" + fortran::I(static_cast<long>(segments.size()), 8) + " c\n";
  for (const auto& s : segments)
    text += " " + fortran::I(s.k1, 6) + fortran::I(s.l1, 6) + fortran::I(s.k2, 6) + fortran::I(s.l2, 6) + "\n";
  return text;
}

inline void WriteTape36(const std::vector<Tape36Region>& regions, const std::vector<Tape36Segment>& segments,
                        const std::string& path = "TAPE36") {
  std::ofstream out(path);
  for (const auto& r : regions) out << Tape36RegionText(r);
  out << Tape36SegmentText(segments);
}

}  // namespace qz::testing
