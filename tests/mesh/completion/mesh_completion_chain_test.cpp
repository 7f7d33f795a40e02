// The mesh generator's stage driver on a whole input, through the mesh
// completion to the solution file.
#include <gtest/gtest.h>

#include "tests/mesh/completion/mesh_finish_support.h"
#include "mesh/stage_chain.h"
#include "tests/mesh/stage_driver_support.h"

namespace qz::testing {
namespace {

using MeshCompletionChain = StageDriverTest;

TEST_F(MeshCompletionChain, PillboxInputGivesTheCavityAndItsSolutionFile) {
  // Z 0..5, R 0..10.
  StageChain.CompleteMesh = CompleteMesh;
  ASSERT_EQ(Run(Fixture("pillbox.QT")), 0);
  const ProblemVariablesData& p = ProblemVariables;
  EXPECT_NEAR(p.XYAREA, 50.0, 1e-9);
  EXPECT_NEAR(p.VOLUME, 1570.796, 1e-3);
  EXPECT_EQ(p.NEGAT, 0);
  EXPECT_EQ(p.NPINP, p.NAIR + p.NINTER + p.NFE + p.NBND + p.NSPL);
  EXPECT_EQ(p.NPINP, 11 * 24);
  EXPECT_TRUE(Contains(ListingLines(), "Generation completed."));

  CloseAllUnits();
  const auto records = ReadRecords("pillbox.T35");
  std::vector<std::size_t> lengths;
  for (const Bytes& r : records) lengths.push_back(r.size());
  std::vector<std::size_t> expected = {4730,
                                       800,
                                       12u * (p.NREG + 1),
                                       8u * p.NSEG + 4u * p.NPBOUND,
                                       16u * p.ITOT,
                                       12u * p.ITOT,
                                       8u * p.ITOT};
  if (p.NSPL >= 2) expected.push_back(12u * p.NSPL);
  expected.push_back(28u * p.INFODATA);
  // The chain runs on through the RF solver and the post-processor, which
  // appends the solution block: header, extra values, avector.
  for (std::size_t n : {std::size_t{4730}, std::size_t{800}, std::size_t{8u * p.ITOT}}) expected.push_back(n);
  EXPECT_EQ(lengths, expected);
}

}  // namespace
}  // namespace qz::testing
