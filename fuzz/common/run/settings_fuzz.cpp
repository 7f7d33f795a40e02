// The settings reader on any QZ.INI, for either program's section. Bounded
// settings must come out within their ranges.
#include <algorithm>
#include <cctype>
#include <string>

#include "common/run/run_state.h"
#include "common/run/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  if (size == 0) return 0;
  const std::string_view text = fuzz::Text(data + 1, size - 1);
  // SAVESETTINGSTO creates and removes the file its value names; a value
  // with a directory part could name a place outside the run directory.
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (upper.find("SAVESETTINGSTO") != std::string::npos && upper.find('/') != std::string::npos) return 0;

  fuzz::FreshRun();
  RunState.TuningProgramKeyword = data[0] & 1 ? "ELLFORM" : "DTLOSCEN";
  platform::SetProgramArguments(std::vector<std::string>{"prog"});
  fuzz::WriteInput("QZ.INI", text);
  ReadSettings();
  const RunSettingsData& s = RunSettings;
  QZ_FUZZ_CHECK(s.MessageTime >= 1 && s.MessageTime <= 3600);
  QZ_FUZZ_CHECK(s.EXITDELAY >= 0 && s.EXITDELAY <= 100000);
  QZ_FUZZ_CHECK(s.INTERNALARRAYS >= 1 && s.INTERNALARRAYS <= 10000000);
  QZ_FUZZ_CHECK(s.AUTOOPENAGELIMIT >= 0 && s.AUTOOPENAGELIMIT <= 5256000);
  QZ_FUZZ_CHECK(s.BETATOLERANCE >= 0.0 || s.BETATOLERANCE != s.BETATOLERANCE);
  QZ_FUZZ_CHECK(s.TAPE35EXTENSION.size() <= 4 && s.OSCENSCAN.size() <= 8 && s.TAPE40.size() <= 32);
  CloseAllUnits();
  return 0;
}
