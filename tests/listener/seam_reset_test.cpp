// The listener that puts the seams back after each test: every seam set to a
// stand-in comes back as the programs have it, and every seam the programs
// declare is one it puts back and one this test sets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/control/tuning_interface.h"
#include "common/files/file_replacement.h"
#include "common/files/protected_files.h"
#include "common/files/run_lock.h"
#include "common/run/allocation.h"
#include "common/run/event_poll.h"
#include "common/run/run_state.h"
#include "dtl/dtloscen.h"
#include "mesh/stage_chain.h"
#include "platform/platform.h"
#include "solver/block_inversion.h"
#include "solver/block_store.h"
#include "solver/root_finder.h"
#include "solver/scratch_drive.h"
#include "tests/common/temp_dir.h"
#include "tests/seam_reset.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct Seam {
  std::string name;
  std::function<void()> set;             // puts a test's own value in place
  std::function<bool()> isProgramValue;  // as the programs have it
};

// A value seam; the programs' value is the one it has now, before main.
template <typename T>
Seam Value(const char* name, T& seam, T standIn) {
  const T program = seam;
  return {name, [&seam, standIn] { seam = standIn; }, [&seam, program] { return seam == program; }};
}

// A seam that is empty in the programs.
template <typename F>
Seam Empty(const char* name, std::function<F>& seam) {
  return {name, [&seam] { seam = [](auto&&...) { return 0; }; }, [&seam] { return !seam; }};
}

// A struct of seams, compared whole, so that a member added later is
// compared too; every byte of it is overwritten (nothing calls it before
// the listener puts it back).
template <typename T>
Seam Whole(const char* name, T& seam, std::function<T()> program) {
  static_assert(std::has_unique_object_representations_v<T>);
  return {name, [&seam] { std::memset(static_cast<void*>(&seam), 0x5a, sizeof seam); },
          [&seam, program] {
            const T value = program();
            return std::memcmp(&seam, &value, sizeof seam) == 0;
          }};
}

// The held directory: none, and the current directory free to lock.
Seam HeldDirectory() {
  return {"ReleaseOutputDirectory", [] { ASSERT_EQ(HoldOutputDirectory(".").outcome, DirectoryHold::Held); },
          [] {
            const int descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool free = descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0;
            if (descriptor >= 0) close(descriptor);
            return free && OutputDirectoryHold() == DirectoryHold::None;
          }};
}

// True when a program ending now ends with 0 on the terminal back end: not
// through the scripted back end's exception, not with a failure marked.
bool EndsOnTheTerminal() {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      platform::ExitProgram(0);
    } catch (const platform::ProgramExit&) {
      _exit(99);
    }
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The platform: a scripted back end with an answer and a timer queued, the
// end decided, a failure marked, a main window and arguments.
Seam Platform() {
  return {"the platform (back end, timers, window, arguments)",
          [] {
            platform::UseScripted().PushButtonPress(1);
            platform::SetTimer(5, 60000);
            platform::MarkRunFailed(2);
            platform::DecideEndOfRun();
            platform::OpenMainWindow({1, 2, 3, 4}, 7);
            platform::SetProgramArguments(std::vector<std::string>{"DTLoscen", "tank01.DTL"});
          },
          [] {
            const platform::WindowGeometry window = platform::MainWindowGeometry();
            return !platform::TimerPending(5) && !platform::EndDecided() && window.x == -1 && window.width == -1 &&
                   platform::MainWindowFlags() == 0 && platform::ProgramArguments().empty() && EndsOnTheTerminal();
          }};
}

int LockStandIn(int, int) { return 0; }
void HookStandIn() {}
bool SaidStandIn() { return true; }
void NamedStandIn(const std::string&) {}
void LineStandIn(std::string_view) {}
void SignalStandIn(int) {}
bool CheckStandIn(int) { return false; }
bool ThreadCheckStandIn() { return false; }
bool InversionStandIn(double*, double*, std::int32_t*, int, int) { return false; }
int CreateStandIn(char*) { return -1; }
ssize_t WriteStandIn(int, const void*, std::size_t, off_t) { return -1; }
ssize_t ReadStandIn(int, void*, std::size_t, off_t) { return -1; }
std::int64_t MemoryStandIn() { return 1; }
platform::DirectoryKind KindStandIn(const std::string&) { return platform::DirectoryKind::Remote; }
std::int64_t FreeStandIn(const std::string&) { return 1; }
void ChainStandIn(const std::string&) {}

// Every seam, with the programs' values as they are before main (each is
// initialised with a constant; the search's hooks are made anew).
const StageChainData kProgramStageChain = StageChain;
const std::vector<Seam> kSeams = {
    Value("FileLockCall", FileLockCall, &LockStandIn),
    Empty("DirectorySyncFault", DirectorySyncFault),
    Value("TemporaryMadeHook", TemporaryMadeHook, &NamedStandIn),
    Empty("FileReplacementFault", FileReplacementFault),
    Empty("ReplacementRenameFault", ReplacementRenameFault),
    Value("FileWarningHook", FileWarningHook, &LineStandIn),
    Value("HeldElsewhereHook", HeldElsewhereHook, &NamedStandIn),
    Value("AllocationCheck", AllocationCheck, &CheckStandIn),
    Value("WriteSegmentFile", WriteSegmentFile, &HookStandIn),
    Value("SumFrequencyShifts", SumFrequencyShifts, &HookStandIn),
    Value("StopNoticeHook", StopNoticeHook, &SignalStandIn),
    Value("StopLogHook", StopLogHook, &SaidStandIn),
    Value("CloseScratchFileHook", CloseScratchFileHook, &HookStandIn),
    Value("EndScanTableHook", EndScanTableHook, &HookStandIn),
    HeldDirectory(),
    Platform(),
    Whole<StageChainData>("StageChain", StageChain, [] { return kProgramStageChain; }),
    Whole<ResonanceHooksData>("ResonanceHooks", ResonanceHooks, &DefaultResonanceHooks),
    Value("BlockInversion", BlockInversion, &InversionStandIn),
    Value("HelperThreadCheck", HelperThreadCheck, &ThreadCheckStandIn),
    Value("GroupSizeSetting", GroupSizeSetting, 5),
    Value("UseWidestVectors", UseWidestVectors, !UseWidestVectors),
    Value("WorkPerThread", WorkPerThread, 7LL),
    Value("ScratchCreate", ScratchCreate, &CreateStandIn),
    Value("ScratchWrite", ScratchWrite, &WriteStandIn),
    Value("ScratchRead", ScratchRead, &ReadStandIn),
    Value("AvailableMemoryQuery", AvailableMemoryQuery, &MemoryStandIn),
    Value("DirectoryKindQuery", DirectoryKindQuery, &KindStandIn),
    Value("DirectoryFreeQuery", DirectoryFreeQuery, &FreeStandIn),
    Value("DtlRunChain", DtlRunChain, &ChainStandIn),
};

TEST(SeamResetListener, PutsEverySeamBackAfterATest) {
  TempDir dir;
  for (const Seam& seam : kSeams) {
    ASSERT_TRUE(seam.isProgramValue()) << seam.name << " before the test";
    seam.set();
    EXPECT_FALSE(seam.isProgramValue()) << seam.name << " not changed by the test";
  }
  testing::SeamResetListener().OnTestEnd(*::testing::UnitTest::GetInstance()->current_test_info());
  for (const Seam& seam : kSeams) EXPECT_TRUE(seam.isProgramValue()) << seam.name << " not put back";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The seams the programs' headers declare: every variable at namespace
// scope that holds a function (a function pointer, of a named type too, or
// a std::function), and every instance of a struct with a function pointer
// among its members.
std::set<std::string> DeclaredSeams() {
  const std::regex pointer(R"(^(?:extern|inline)\s[^;]*?\(\s*\*\s*([A-Z]\w*)\s*\)\s*\()");
  const std::regex function(R"(^(?:extern|inline)\s+std::function<.*>\s+([A-Z]\w*)\s*[;={])");
  const std::regex pointerType(R"(^\s*using\s+(\w+)\s*=[^;]*\(\s*\*\s*\)\s*\()");
  const std::regex structStart(R"(^struct\s+(\w+)\s*(?::[^{]*)?\{)");
  const std::regex member(R"(^\s+[^;()]*\(\s*\*\s*[A-Z]\w*\s*\)\s*\()");
  std::set<std::string> seams;
  std::set<std::string> seamTypes;  // named pointer types, structs of seams
  std::vector<std::string> lines;
  for (const char* folder : {"common", "platform", "mesh", "solver", "post", "dtl", "ell", "trellan"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QZ_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".h") continue;
      std::ifstream in(entry.path());
      std::string structName;
      for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        std::smatch m;
        if (std::regex_search(line, m, pointer) || std::regex_search(line, m, function)) seams.insert(m[1]);
        if (std::regex_search(line, m, pointerType)) seamTypes.insert(m[1]);
        if (std::regex_search(line, m, structStart)) structName = m[1];
        if (line.starts_with("};")) structName.clear();
        if (!structName.empty() && std::regex_search(line, member)) seamTypes.insert(structName);
      }
    }
  }
  for (const std::string& type : seamTypes) {
    const std::regex instance("^(?:extern|inline)\\s+(?:const\\s+)?" + type + "\\s+([A-Z]\\w*)\\s*[;={]");
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_search(line, m, instance)) seams.insert(m[1]);
    }
  }
  return seams;
}

TEST(SeamResetListener, PutsBackEverySeamTheProgramsDeclare) {
  const std::set<std::string> declared = DeclaredSeams();
  // The scan finds the seams it must (one of each kind).
  for (const char* known : {"FileLockCall", "DirectorySyncFault", "StageChain", "DtlRunChain", "CloseScratchFileHook"})
    EXPECT_TRUE(declared.contains(known)) << known;
  std::string listener;
  for (const char* file : {"seam_reset.cpp", "solver_seam_reset.cpp", "dtl_seam_reset.cpp"})
    listener += ReadText(fs::path(QZ_SOURCE_DIR) / "tests" / file);
  std::set<std::string> tested;
  for (const Seam& seam : kSeams) tested.insert(seam.name);
  for (const std::string& name : declared) {
    EXPECT_TRUE(std::regex_search(listener, std::regex("\\b" + name + "\\s*=[^=]")))
        << name << " is not put back by the listener (tests/seam_reset.cpp and beside it)";
    EXPECT_TRUE(tested.contains(name)) << name << " is not set by this test";
  }
}

}  // namespace
}  // namespace qz
