// The preference reader on any QZ95.PRF, then a save of this program's slot
// and the change to the directory of the last file the record names. A save
// leaves one whole record with the other slots as they were read.
#include <string>

#include "common/run/preferences.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  fuzz::FreshRun();
  PreferenceFile.PreferenceSlot = 20;
  fuzz::WriteInput("QZ95.PRF", fuzz::Text(data, size));
  fuzz::WriteInput("cav.ELL", "");
  ReadPreferences();
  const PreferenceFileData read = PreferenceFile;
  SavePreferences("cav.ELL", 20);
  const std::string saved = qz::testing::ReadText(fuzz::RunDirectory() / "QZ95.PRF");
  QZ_FUZZ_CHECK(saved.size() == 10344);
  const PreferenceFileData written = PreferenceFile;
  ReadPreferences();  // the saved record reads back as it was written
  for (int slot = 1; slot <= kPreferenceSlots; ++slot) {
    QZ_FUZZ_CHECK(PreferenceFile.LastFile(slot) == written.LastFile(slot));
    QZ_FUZZ_CHECK(PreferenceFile.WindowX(slot) == written.WindowX(slot));
    QZ_FUZZ_CHECK(PreferenceFile.WindowHeight(slot) == written.WindowHeight(slot));
    if (slot != 20) QZ_FUZZ_CHECK(written.LastFile(slot) == read.LastFile(slot));
  }

  // Last: it may make any directory the record names current.
  std::string directory;
  std::string file;
  ChangeToFileDirectory(read.LastFile(20), directory, file);
  CloseAllUnits();
  return 0;
}
