// The conversion of a solution file of the older format on any bytes. A
// failed conversion leaves the old file as it was and no other file; a
// successful one writes a file of whole framed records.
#include <cstring>
#include <filesystem>
#include <string>

#include "common/run/errors.h"
#include "common/problem/stage_input.h"
#include "fuzz/fuzz_support.h"

namespace {

// True when the bytes are a sequence of records, each framed by the same
// 32-bit little-endian count before and after its data.
bool WholeRecords(const std::string& bytes) {
  auto count = [&](std::size_t at) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return n;
  };
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return false;
    const std::uint32_t n = count(at);
    if (bytes.size() - at - 8 < n) return false;
    if (count(at + 4 + n) != n) return false;
    at += 8 + static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  namespace fs = std::filesystem;
  fuzz::FreshRun();
  const std::string_view old = fuzz::Text(data, size);
  fuzz::WriteInput("CELL0001.OLD", old);
  ConvertSolutionFile("CELL0001.OLD");
  QZ_FUZZ_CHECK(!fs::exists(kConversionTemporaryName));
  QZ_FUZZ_CHECK(qz::testing::ReadText("CELL0001.OLD") == old);
  if (Messages.ErrorNumber == 0) {
    QZ_FUZZ_CHECK(WholeRecords(qz::testing::ReadText("CELL0001.T35")));
  } else {
    QZ_FUZZ_CHECK(Messages.ErrorNumber == 1);
    QZ_FUZZ_CHECK(!fs::exists("CELL0001.T35"));
  }
  CloseAllUnits();
  return 0;
}
