// DTLoscen's seam, put back after each test (seam_reset.h) in every test
// program that links the tuning program.
#include "dtl/dtloscen.h"
#include "tests/seam_reset.h"

namespace qz::testing {
namespace {

const DtlChainRunner kDtlRunChain = DtlRunChain;  // initialised with a constant

void ResetDtlSeams() { DtlRunChain = kDtlRunChain; }

const bool kAdded = AddSeamReset(&ResetDtlSeams);

}  // namespace
}  // namespace qz::testing
