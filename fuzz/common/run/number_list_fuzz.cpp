// The number-list reader on any text, as the boundary-point file is read:
// lists of the length the first byte asks for, one after the other, until
// the file or a fault ends them.
#include <vector>

#include "common/run/errors.h"
#include "common/run/number_list.h"
#include "common/run/run_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  if (size == 0) return 0;
  fuzz::FreshRun();
  const int wanted = 1 + data[0] % 64;
  fuzz::WriteInput("TAPE36", fuzz::Text(data + 1, size - 1));
  if (!OpenTextUnit(kListingUnit, "OUTTRE.TXT", UnitMode::Write)) std::abort();
  if (!OpenTextUnit(36, "TAPE36", UnitMode::Read)) std::abort();
  RunState.CurrentInputUnit = 36;
  std::vector<double> values(static_cast<std::size_t>(wanted));
  try {
    // Every list reads at least one line; the end of the file is error 192.
    for (std::size_t list = 0; Messages.ErrorNumber == 0; ++list) {
      QZ_FUZZ_CHECK(list <= size);
      int n = wanted;
      ReadNumberList(values, n);
      QZ_FUZZ_CHECK(n >= 0 && n <= wanted);
    }
    QZ_FUZZ_CHECK(Messages.ErrorNumber >= 190 && Messages.ErrorNumber <= 193);
  } catch (const platform::ProgramExit&) {
  }
  CloseAllUnits();
  return 0;
}
