// A control-file line is taken whole or said: DTLoscen and ELLFORM run as a
// user runs them on small control files whose first line is the one looked
// at. A value too many, a decimal comma or an unknown word ends the program
// with 1 and the line named; a word that changes nothing, or an unknown
// particle, is warned of with the line named and the run goes on; a sequence
// number of any size is limited to 950. The shipped examples and fixtures
// read without any such word.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_support.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::RunProgramIn;
using testing::WriteText;

// One drift-tube cell on a coarse mesh, and an elliptical cavity that ELLFORM
// builds; each ends its file.
const std::string kDtlCell =
    "FREQuency 352.2\nBETA 0.08\nDIAMeter 52.0\nG_OVER_Beta_lambda 0.21\nCORNER_radius 0.5\n"
    "INNER_nose_radius 0.2\nOUTER_nose_radius 0.2\nDRIFT_TUBE_Diameter 9.0\nBORE_radius 1.0\nMESH_size 0.04\n";
const std::string kEllCavity =
    "FREQUENCY 1300\nDIAMETER 20\nDOME_B 4\nDOME_A/B 1.2\nWALL_ANGLE 5\nIRIS_A/B 1.5\nBORE_RADIUS 3.5\nBETA 1\n";

struct LineCase {
  const char* name;
  bool dtl;             // DTLoscen on c.DTL, else ELLFORM on c.ELL
  std::string line;     // the file's first line
  std::string start;    // the cell's START value (DTLoscen: -1 reads the file and runs nothing)
  int exitCode;
  std::string said;     // on stderr, the line quoted ("" nothing of the line at all)
  std::string written;  // a file the run writes ("" none looked at)
  bool noScreen = false;  // screen output off (noscreen.txt): boxes are not shown
  std::string box{};      // on stderr, a refusal that names no line ("" none looked at)
};

const std::string kTooMany = "The following line contains more values than its keyword takes:  \"";
const std::string kComma =
    "The following line contains a decimal comma (write a point, or a blank after a comma between values):  \"";
const std::string kUnknown = "The following line contains an unrecognized keyword:  \"";
const std::string kParticle = "Warning: The following line names no known particle; a proton (H+) is taken:  \"";
const std::string kNoValue = "The following line contains insufficient data:  \"";
const std::string kWord = "The following line contains nonnumeric data:  \"";
const std::string kIgnored =
    "Warning: The following line holds words that its keyword does not take; they are ignored:  \"";

TEST(ControlLines, TakenWholeOrSaidWithTheLineNamed) {
  const LineCase cases[] = {
      {"DTL value too many", true, "FREQuency 352.2 353", "-1", 1, kTooMany + "FREQuency 352.2 353\"", ""},
      {"DTL decimal comma", true, "FREQuency 352,2", "-1", 1, kComma + "FREQuency 352,2\"", ""},
      {"DTL decimal comma with an exponent", true, "BETA 0,8e-1", "-1", 1, kComma + "BETA 0,8e-1\"", ""},
      // Between values a comma and a point, or a blank after it, are no decimal comma.
      {"DTL comma between values", true, "TEMPerature 20.0,20 1.7241e-6, 0.00393", "-1", 0, "", ""},
      {"DTL comma between two whole numbers", true, "TEMPerature 20,20", "-1", 1, kComma + "TEMPerature 20,20\"", ""},
      {"DTL empty value after the value", true, "BETA 0.08,", "-1", 1, kTooMany + "BETA 0.08,\"", ""},
      {"DTL temperature values too many", true, "TEMPerature 20 20 1.7e-6 0.004 5", "-1", 1,
       kTooMany + "TEMPerature 20 20 1.7e-6 0.004 5\"", ""},
      {"DTL three prefixes", true, "FILEname_prefix A B C", "-1", 1, kTooMany + "FILEname_prefix A B C\"", ""},
      {"DTL unknown word", true, "FREQUENCIES 352.2", "-1", 1, kUnknown + "FREQUENCIES 352.2\"", ""},
      {"DTL unknown particle", true, "PARTicle ELECTRON", "-1", 0, kParticle + "PARTicle ELECTRON\" (line 1 of c.DTL)",
       ""},
      {"DTL unknown particle, screen output off", true, "PARTicle ELECTRON", "-1", 0,
       "DTLoscen: " + kParticle + "PARTicle ELECTRON\" (line 1 of c.DTL)\n", "", true},
      {"DTL particle name past its five characters", true, "PARTICLE HE3++X", "-1", 0,
       kParticle + "PARTICLE HE3++X\" (line 1 of c.DTL)", ""},
      {"DTL ignored keyword with a value", true, "PLOTTING YES", "-1", 0, "", ""},
      {"DTL words after TITLES", true, "Titles of the tank\nA tank\nEND", "-1", 0,
       kIgnored + "Titles of the tank\" (line 1 of c.DTL)", ""},
      {"DTL sequence number beyond the reals", true, "SEQuence_number 1e308", "1", 0, "", "DTL950.QT"},
      {"DTL sequence number word", true, "SEQuence_number inf", "-1", 1,
       "The following line contains nonnumeric data:  \"SEQuence_number inf\"", ""},
      {"ELL value too many", false, "FREQUENCY 1300 1301", "0", 1, kTooMany + "FREQUENCY 1300 1301\"", ""},
      {"ELL decimal comma", false, "NUMBEROFCELLS 9,5", "0", 1, kComma + "NUMBEROFCELLS 9,5\"", ""},
      {"ELL prefix with a blank", false, "FILENAME_PREFIX A B", "0", 1, kTooMany + "FILENAME_PREFIX A B\"", ""},
      {"ELL unknown word", false, "BETTA 1", "0", 1, kUnknown + "BETTA 1\"", ""},
      {"ELL unknown particle", false, "PARTICLE ELECTRON", "0", 0, kParticle + "PARTICLE ELECTRON\" (line 1 of c.ELL)",
       "8CELL1.QB"},
      {"ELL words after FULLCELL", false, "FULLCELL YES", "0", 0, kIgnored + "FULLCELL YES\" (line 1 of c.ELL)",
       "8CELL1.QB"},
      {"ELL sequence number beyond the reals", false, "SEQUENCE_NUMBER 1D999", "0", 0, "", "8CELL950.QB"},
      {"ELL sequence number below the reals", false, "SEQUENCE_NUMBER -1e400", "0", 0, "", "8CELL0.QB"},
      // A value left empty is no 0, in the file-wide keywords and the cell ones.
      {"DTL empty last temperature", true, "TEMPerature 20 20,", "-1", 1, kNoValue + "TEMPerature 20 20,\"", ""},
      {"DTL temperature with a trailing comma", true, "TEMPerature 30,", "-1", 1, kNoValue + "TEMPerature 30,\"",
       ""},
      {"DTL lone equals sign", true, "E0_Normalization =", "-1", 1, kNoValue + "E0_Normalization =\"", ""},
      {"DTL lone comma as a face angle", true, "FACE_angle ,", "-1", 1, kNoValue + "FACE_angle ,\"", ""},
      {"DTL empty frequency step", true, "DELTA_frequency=", "-1", 1, kNoValue + "DELTA_frequency=\"", ""},
      {"DTL empty sequence number", true, "SEQuence_number ,", "-1", 1, kNoValue + "SEQuence_number ,\"", ""},
      {"DTL empty prefix", true, "FILEname_prefix ,", "-1", 1, kNoValue + "FILEname_prefix ,\"", ""},
      {"DTL initial energy without a value", true, "INITIALEnergy", "-1", 1, kNoValue + "INITIALEnergy\"", ""},
      {"ELL lone comma as a field level", false, "E0_NORMALIZATION ,", "0", 1, kNoValue + "E0_NORMALIZATION ,\"",
       ""},
      {"ELL lone comma as a diameter", false, "DIAMeter ,", "0", 1, kNoValue + "DIAMeter ,\"", ""},
      // A word, or a number the reader cannot hold, where a file-wide number belongs.
      {"DTL temperature word", true, "TEMPerature twenty", "-1", 1, kWord + "TEMPerature twenty\"", ""},
      {"DTL later temperature word", true, "TEMPerature 20 abc", "-1", 1, kWord + "TEMPerature 20 abc\"", ""},
      {"DTL temperature beyond the reals", true, "TEMPerature 1e999", "-1", 1, kWord + "TEMPerature 1e999\"", ""},
      {"DTL superconductor word", true, "SUPERConductor 2 nine", "-1", 1, kWord + "SUPERConductor 2 nine\"", ""},
      {"DTL rest mass word", true, "REST_mass abc", "-1", 1, kWord + "REST_mass abc\"", ""},
      {"DTL resistivity with a unit", true, "RESISTivity 1.7e-6Ohm", "-1", 1, kWord + "RESISTivity 1.7e-6Ohm\"",
       ""},
      {"DTL initial energy word", true, "INITIALEnergy abc", "-1", 1, kWord + "INITIALEnergy abc\"", ""},
      {"ELL residual resistance below the reals", false, "SUPERConductor 2 9.2 1e-400", "0", 1,
       kWord + "SUPERConductor 2 9.2 1e-400\"", ""},
      {"ELL surface resistance word", false, "R_Surface abc", "0", 1, kWord + "R_Surface abc\"", ""},
      {"ELL cell count word", false, "NUMBEROFCELLS nine", "0", 1, kWord + "NUMBEROFCELLS nine\"", ""},
      // A cell count too large for any outline is refused by the outline's
      // check, whatever its size.
      {"ELL cell count near the largest integer", false, "NUMBEROFCELLS 999999999", "0", 2, "", "", false,
       "The outline of 999999999 cells needs 3000000000 boundary points"},
      {"ELL cell count beyond the integers", false, "NUMBEROFCELLS 1e10", "0", 2, "", "", false,
       "The outline of 2147483647 cells needs 6442450944 boundary points"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string name = c.dtl ? "c.DTL" : "c.ELL";
    if (c.noScreen) WriteText(dir.Path() / "noscreen.txt", "");
    WriteText(dir.Path() / name,
              c.line + "\n" + (c.dtl ? kDtlCell : kEllCavity) + "START " + c.start + "\nENDFILE\n");
    const testing::ProgramRun run =
        RunProgramIn(dir.Path(), c.dtl ? QZ_DTLOSCEN_PATH : QZ_ELLFORM_PATH, name, 120);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string log = c.dtl ? ReadText(dir.Path() / "c.LOG") : "";
    if (c.said.empty()) {
      EXPECT_EQ(run.err.find("following line"), std::string::npos) << run.err;
      EXPECT_EQ(log.find("following line"), std::string::npos) << log;
    } else {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      // The line's place: in the run log of DTLoscen, on stderr from ELLFORM.
      const std::string where = "line 1 of " + name;
      if (c.dtl)
        EXPECT_NE(log.find("\nThis is " + where + ".\n"), std::string::npos) << log;
      else
        EXPECT_NE(run.err.find(where), std::string::npos) << run.err;
    }
    if (!c.box.empty()) {
      EXPECT_NE(run.err.find(c.box), std::string::npos) << run.err;
    }
    if (c.exitCode == 1) {
      for (const char* output : {"DTL1.QT", "8CELL1.QB"}) EXPECT_FALSE(fs::exists(dir.Path() / output)) << output;
    }
    if (!c.written.empty()) {
      EXPECT_TRUE(fs::exists(dir.Path() / c.written)) << c.written;
    }
  }
}

// The control files shipped and those the tests read, each run once with
// nothing tuned (a DTLoscen cell is skipped): no line of them is said.
TEST(ControlLines, ExamplesAndFixturesReadWithoutAWord) {
  std::vector<fs::path> files;
  const fs::path data(QZ_TEST_DATA);
  for (const fs::path& directory : {fs::path(QZ_EXAMPLES_DIR), data / "dtl", data / "ell"})
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".DTL" || extension == ".ELL") files.push_back(entry.path());
    }
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    TempDir dir;
    const bool dtl = file.extension() == ".DTL";
    std::string text = ReadText(file);
    if (dtl) text = std::regex_replace(text, std::regex(R"((^|\n)(START\s+)-?)", std::regex::icase), "$1$2-");
    WriteText(dir.Path() / file.filename(), text);
    const testing::ProgramRun run =
        RunProgramIn(dir.Path(), dtl ? QZ_DTLOSCEN_PATH : QZ_ELLFORM_PATH, file.filename().string(), 120);
    EXPECT_NE(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.find("following line"), std::string::npos) << run.err;
    if (dtl) {
      const std::string log = ReadText(dir.Path() / file.filename().replace_extension(".LOG"));
      EXPECT_EQ(log.find("following line"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace qz
