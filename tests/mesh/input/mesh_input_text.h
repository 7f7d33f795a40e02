// A mesh-generator input as text: the values of the REG group by name and
// the PO points, parsed independently of the mesh generator's reader so that
// tests can compare what a writer wrote with what the reader stored.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qz::testing {

// A mesh-generator input read back on its own terms: the REG values by name
// (a run of numbers after a name belongs to it) and the PO points in order.
struct QbPoint {
  bool arc = false;
  double x0 = 0.0, y0 = 0.0, a = 0.0, aovrb = 0.0;
  double x = 0.0, y = 0.0;  // relative to the centre for an arc
  double Z() const { return arc ? x0 + x : x; }
  double R() const { return arc ? y0 + y : y; }
};

struct QbContents {
  std::map<std::string, std::vector<double>> reg;
  std::vector<QbPoint> points;
};

inline QbContents ReadQb(const std::string& text) {
  QbContents q;
  std::istringstream in(text);
  std::string line;
  enum { kNone, kReg, kPo } group = kNone;
  std::string name;
  std::map<std::string, double> po;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find(';'));
    for (char& c : line)
      if (c == ',' || c == '=') c = ' ';
    line.erase(line.find_last_not_of(' ') + 1);
    const bool ends = !line.empty() && line.back() == '&';
    if (ends) line.pop_back();
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      if (field == "&REG" || field == "&PO") {
        group = field == "&REG" ? kReg : kPo;
        po.clear();
        continue;
      }
      if (group == kNone) continue;
      char* end = nullptr;
      const double value = std::strtod(field.c_str(), &end);
      if (*end != '\0') {
        name = field;
      } else if (group == kReg) {
        q.reg[name].push_back(value);
      } else {
        po[name] = value;
      }
    }
    if (ends && group == kPo) {
      QbPoint p;
      p.arc = po.count("NT") != 0 && po["NT"] == 2;
      p.x0 = po["X0"];
      p.y0 = po["Y0"];
      p.a = po["A"];
      p.aovrb = po["AOVRB"];
      p.x = po["X"];
      p.y = po["Y"];
      q.points.push_back(p);
    }
    if (ends) group = kNone;
  }
  return q;
}

}  // namespace qz::testing
