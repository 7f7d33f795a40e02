// The example nine-cell cavity from its control file to its figures of merit:
// the real ELLFORM writes the mesh-generator input and the segment file, and
// the stage chain meshes, solves and post-processes them in a directory of
// their own, as a user runs them.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/ell/ell_test_support.h"

namespace qz {
namespace {

using testing::ExampleFile;
using testing::ReadText;
using testing::RunEllformProgram;
using testing::WriteText;

// Runs the stage chain on the input in the directory without settings or a
// terminal, its output in chain.out; returns its exit code.
int RunStageChain(const std::filesystem::path& directory, const std::string& input) {
  const std::string d = directory.string();
  const std::string command = "cd '" + d + "' && env -i HOME='" + d + "' QZDIR='" + d + "' QZINI='" + d + "' '" +
                              QZ_STAGE_CHAIN_PATH "' " + input + " </dev/null >chain.out 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The value of a problem variable in a listing's table of problem constants
// ("XYAREA          4.500589355E+02 Total cross sectional area"); NaN when
// the listing has no such line.
double ListedVariable(const std::string& listing, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(listing, m, std::regex("(^|\n)" + name + " +(N +)?([-+0-9.E]+) ")))
    return std::nan("");
  return std::stod(m[3]);
}

// A figure that the stage chain prints ("FREQ = 1280.148033").
double PrintedFigure(const std::string& output, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(output, m, std::regex("(^|\n)" + name + " = ([-+0-9.E]+)"))) return std::nan("");
  return std::stod(m[2]);
}

// The boundary path of a region as the mesh generator lists it ("Region 1
// mesh points" and its X, Y rows): the polygon that the mesh fills.
std::vector<std::pair<double, double>> BoundaryPolygon(const std::string& listing, int region) {
  std::vector<std::pair<double, double>> points;
  const std::string heading = "\nRegion " + std::to_string(region) + " mesh points\n";
  std::size_t at = listing.find(heading);
  if (at == std::string::npos) return points;
  std::istringstream rows(listing.substr(at + heading.size()));
  std::string row;
  std::getline(rows, row);  // column heading
  while (std::getline(rows, row)) {
    int k = 0, l = 0;
    double x = 0.0, y = 0.0;
    if (!(std::istringstream(row) >> k >> l >> x >> y)) break;  // "Region 1 done, ..."
    points.emplace_back(x, y);
  }
  return points;
}

// Area and volume of revolution about the x axis (2 pi times the integral of
// y over the area) of a closed polygon, by its edges.
std::pair<double, double> AreaAndVolume(const std::vector<std::pair<double, double>>& polygon) {
  double area = 0.0, moment = 0.0;
  for (std::size_t i = 0; i + 1 < polygon.size(); ++i) {
    const auto [x1, y1] = polygon[i];
    const auto [x2, y2] = polygon[i + 1];
    const double cross = x1 * y2 - x2 * y1;
    area += cross / 2.0;
    moment += cross * (y1 + y2) / 6.0;
  }
  return {std::fabs(area), std::fabs(2.0 * std::numbers::pi * moment)};
}

// The boundary segments of the mesh as the mesh generator lists them
// ("Logical boundary segment end points for all regions"): for each, the
// positions of its first and last point in the boundary path of region 1.
std::vector<std::pair<int, int>> MeshSegments(const std::string& listing) {
  std::vector<std::pair<int, int>> segments;
  const std::size_t at = listing.find("\nLogical boundary segment end points for all regions:\n");
  if (at == std::string::npos) return segments;
  std::istringstream rows(listing.substr(at + 1));
  std::string row;
  for (int heading = 0; heading < 3; ++heading) std::getline(rows, row);
  while (std::getline(rows, row)) {
    int segment = 0, first = 0, last = 0, k = 0, l = 0;
    if (!(std::istringstream(row) >> segment >> first >> k >> l >> last)) break;
    if (segment != static_cast<int>(segments.size()) + 1) break;
    segments.emplace_back(first, last);
  }
  return segments;
}

// The numbers of the segment file's FieldSegments list.
std::vector<int> FieldSegmentsOf(const std::string& seg) {
  std::vector<int> list;
  const std::size_t from = seg.find("\nFieldSegments\n"), to = seg.find("\nEndData\n", from + 1);
  if (from == std::string::npos || to == std::string::npos) return list;
  std::istringstream numbers(seg.substr(from + 15, to - from - 15));
  for (int n; numbers >> n;) list.push_back(n);
  return list;
}

std::vector<std::string> LinesMatching(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, pattern)) lines.push_back(line);
  return lines;
}

TEST(Cavity9ChainTest, ExampleCavityRunsThroughTheWholeChain) {
  TempDir dir;
  WriteText("cavity9.ELL", ReadText(ExampleFile("cavity9.ELL")));
  const testing::ProgramResult ellform = RunEllformProgram(dir.Path(), {"cavity9.ELL"});
  ASSERT_EQ(ellform.exitCode, 0) << ellform.errorText;

  // The two files alone in a fresh directory.
  const std::filesystem::path run = dir.Path() / "run";
  std::filesystem::create_directory(run);
  for (const char* file : {"9CELL1.QB", "9CELL1.SEG"}) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    std::filesystem::copy_file(file, run / file);
  }
  const int exitCode = RunStageChain(run, "9CELL1.QB");
  const std::string output = ReadText(run / "chain.out");
  ASSERT_EQ(exitCode, 0) << output;  // an error of any stage prints "Error <n>" and exits 1
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;

  const std::string mesh = ReadText(run / "OUTTRE.TXT");
  const std::string solver = ReadText(run / "OUTOSC.TXT");
  const std::string post = ReadText(run / "9CELL1.QZO");
  EXPECT_NE(solver.find("Solution converged"), std::string::npos) << solver;

  // A gross check of the mode: the outline was drawn for 1300 MHz.
  const double freq = PrintedFigure(output, "FREQ");
  EXPECT_LT(std::fabs(freq - 1300.0), 0.05 * 1300.0) << output;
  EXPECT_NEAR(ListedVariable(post, "FREQ"), freq, 1e-6 * freq);

  // Area and volume. The outline, with its elliptical arcs, has 450.0588 cm2
  // and sweeps 11747.59 cm3. The mesh has its boundary points on the arcs and
  // straight chords between them. On the equator domes (radius 4.2 cm, 54 cm
  // of arc, chords of at most 0.23 cm) a chord c cuts off c^3/(12 r) of area,
  // at most 0.057 cm2 in all, below r = 10.3 cm: at most 3.7 cm3 of volume.
  // On the irises the chords add area, near r = 4 cm. The two areas nearly
  // cancel, the volumes do not: the mesh sweeps 1.3 cm3 less than the arcs.
  // The mesh completion's sums over its triangles must give exactly what the
  // boundary polygon that the mesh generator lists encloses.
  const double xyarea = ListedVariable(mesh, "XYAREA");
  const double volume = ListedVariable(mesh, "VOLUME");
  const auto polygon = BoundaryPolygon(mesh, 1);
  ASSERT_NE(mesh.find("\nRegion 1 done, 40 fixed points, " + std::to_string(polygon.size()) + " total boundary points."),
            std::string::npos)
      << polygon.size();
  ASSERT_EQ(polygon.front(), polygon.back());
  const auto [polygonArea, polygonVolume] = AreaAndVolume(polygon);
  EXPECT_NEAR(xyarea, polygonArea, 1e-6 * polygonArea);
  EXPECT_NEAR(volume, polygonVolume, 1e-6 * polygonVolume);
  EXPECT_NEAR(xyarea, 450.0588, 1e-5 * 450.0588);
  EXPECT_NEAR(volume, 11747.59, 3.7);
  EXPECT_LT(volume, 11747.59);  // the chords on the domes cut volume off
  EXPECT_EQ(ListedVariable(post, "XYAREA"), xyarea);
  EXPECT_EQ(ListedVariable(post, "VOLUME"), volume);

  // The FieldSegments list names the metal wall, as the mesh numbers its
  // segments: the mesh generator splits the centre plane and the end plane
  // (outline segments 1 and 30) at the four Y line regions under the bore,
  // so the wall (outline segments 2 to 29) becomes mesh segments 6 to 33.
  // Every mesh segment on neither plane nor the axis is named, and only
  // those; the wall area the post-processor sums is that of the boundary
  // path along them.
  const auto segments = MeshSegments(mesh);
  ASSERT_EQ(segments.size(), 39u) << mesh;
  const double zEnd = 62.887156;  // the end plane, after the 11 cm beam tube
  std::vector<int> wall;
  int onPlanes = 0, onAxis = 0;
  double wallArea = 0.0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const auto [first, last] = segments[s];
    ASSERT_TRUE(1 <= first && first < last && last <= static_cast<int>(polygon.size())) << s + 1;
    bool centrePlane = true, endPlane = true, axis = true;
    for (int i = first; i <= last; ++i) {
      const auto [z, r] = polygon[static_cast<std::size_t>(i - 1)];
      centrePlane = centrePlane && z == 0.0;
      endPlane = endPlane && std::fabs(z - zEnd) < 1e-4;
      axis = axis && r == 0.0;
    }
    if (centrePlane || endPlane) {
      ++onPlanes;
    } else if (axis) {
      ++onAxis;
    } else {
      wall.push_back(static_cast<int>(s) + 1);
      for (int i = first; i < last; ++i) {
        const auto [z1, r1] = polygon[static_cast<std::size_t>(i - 1)];
        const auto [z2, r2] = polygon[static_cast<std::size_t>(i)];
        wallArea += std::numbers::pi * (r1 + r2) * std::hypot(z2 - z1, r2 - r1);
      }
    }
  }
  EXPECT_EQ(onPlanes, 10);
  EXPECT_EQ(onAxis, 1);
  std::vector<int> expectedWall;
  for (int s = 6; s <= 33; ++s) expectedWall.push_back(s);
  EXPECT_EQ(wall, expectedWall);
  EXPECT_EQ(FieldSegmentsOf(ReadText(run / "9CELL1.SEG")), wall);
  EXPECT_NEAR(ListedVariable(post, "SAREA"), wallArea, 1e-8 * wallArea);

  // With the wall's power the geometry factor Rs*Q of this mode (the
  // neighbour of the accelerating mode, the field of two of the five
  // half-model cells nearly empty) lies where an elliptical cavity's does,
  // at 262.7 Ohm; the symmetry plane in place of the last cell's wall gave
  // 273.3 Ohm.
  std::smatch g;
  ASSERT_TRUE(std::regex_search(post, g, std::regex("\nRs\\*Q = +([0-9.]+) Ohm"))) << post;
  const double geometryFactor = std::stod(g[1]);
  EXPECT_GT(geometryFactor, 250.0);
  EXPECT_LT(geometryFactor, 290.0);
  EXPECT_NEAR(geometryFactor, 262.69, 0.5);

  // The segment file read without an error or a warning: the listing shows
  // its cell table and its FieldSegments list as they stand in the file.
  // The only warnings are those of the beta scan's last step, which a
  // rounding puts just above 1.
  EXPECT_TRUE(std::regex_search(post, std::regex("\nMore input from file [^\n]*/9CELL1\\.SEG\\.\n"))) << post;
  EXPECT_TRUE(testing::HasLines(post, {"Cell     Zstart     Zcenter      Zend      Phase",
                                       "  1    0.000000    0.000000    5.765240    90.000",
                                       "  2    5.765240   11.530479   17.295719   180.000",
                                       "  3   17.295719   23.060958   28.826198   180.000",
                                       "  4   28.826198   34.591437   40.356677   180.000",
                                       "  5   40.356677   46.121917   51.887156   180.000"}))
      << post;
  EXPECT_TRUE(testing::HasLines(post, {"Segment numbers for field calculations",
                                       "[Note: negative values indicate stem segments.]",
                                       "     6     7     8     9    10    11    12    13    14    15    16    17",
                                       "    18    19    20    21    22    23    24    25    26    27    28    29",
                                       "    30    31    32    33"}))
      << post;
  for (const std::string* listing : {&mesh, &solver, &post}) {
    EXPECT_TRUE(LinesMatching(*listing, std::regex("^Error +[0-9]+ *$")).empty());
    // The table of T over beta stops below beta 1: no velocity warning.
    EXPECT_TRUE(LinesMatching(*listing, std::regex("^Warning +[0-9]+ *$")).empty());
  }

  // Five cells of the half cavity, cell by cell in the listing and each with
  // its table of transit-time factors against beta.
  EXPECT_NE(post.find("Cell by cell transit-time factor results"), std::string::npos);
  const auto blocks = LinesMatching(post, std::regex("^Cell +[0-9]+  Beta = "));
  ASSERT_EQ(blocks.size(), 5u) << post;
  for (int cell = 1; cell <= 5; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    EXPECT_TRUE(std::regex_search(blocks[cell - 1], std::regex("^Cell +" + std::to_string(cell) + "  Beta ")));
    const std::string table = ReadText(run / ("TBETA0" + std::to_string(cell) + ".TBL"));
    EXPECT_NE(table.find(", cell " + std::to_string(cell) + "\n"), std::string::npos) << table;
    const std::size_t from = table.find("\nData\n"), to = table.find("\nEndData\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << table;
    std::istringstream rows(table.substr(from + 6, to - from - 5));
    std::vector<double> betas;
    for (std::string row; std::getline(rows, row);) betas.push_back(std::stod(row));
    ASSERT_EQ(betas.size(), 20u) << table;
    EXPECT_DOUBLE_EQ(betas.front(), 0.8);
    EXPECT_DOUBLE_EQ(betas.back(), 0.99);
  }
  EXPECT_FALSE(std::filesystem::exists(run / "TBETA06.TBL"));
}

}  // namespace
}  // namespace qz
