#include "dtl/dtloscen.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  qz::platform::SetProgramArguments(argc, argv);
  qz::RunDtlOscen();
}
