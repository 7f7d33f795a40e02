// The mesh-generator input reader on any text: the title lines, then every
// group in the order the file gives them, as the stage driver asks for them
// (REG first, then whatever group the file holds next).
#include <string>

#include "common/text/text.h"
#include "fuzz/fuzz_support.h"
#include "mesh/input/namelist_reader.h"
#include "tests/mesh/input/reader_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  fuzz::FreshRun();
  qz::testing::FreshNamelistReader();
  fuzz::WriteInput("input.qt", fuzz::Text(data, size));
  if (!OpenTextUnit(kStageInputUnit, "input.qt", UnitMode::Read)) std::abort();
  NamelistReaderState.InputFileName = "input.qt";
  try {
    ReadTitleLines();
    std::string group = "REG";
    int status = 0;
    // A call reads on past at least one line, or steps back onto the header
    // of the group that the next call reads: more calls than twice the
    // input's lines means the reader stands still.
    for (std::size_t call = 0; Messages.ErrorNumber == 0; ++call) {
      QZ_FUZZ_CHECK(call <= 2 * size + 4);
      ReadNamelist(group, status);
      QZ_FUZZ_CHECK(status >= 0 && status <= 3);
      if (status == 2 || status == 3) break;
      if (status == 1) {
        group = Trimmed(NamelistReaderState.FoundGroupName);
        QZ_FUZZ_CHECK(group == "REG" || group == "PO" || group == "POA" || group == "MT");
      } else if (group == "REG") {
        group = "PO";
      }
      status = 0;
    }
  } catch (const platform::ProgramExit&) {
  }
  CloseAllUnits();
  return 0;
}
