// The mesh generator's stage ("Trellan", stage 1) and, in a one-go run, the
// driver of the whole solver chain: it reads the mesh-generator input region
// by region, sizes its arrays, lays out the logical lattice, completes the
// boundary-point file TAPE36 and hands over to the mesh completion, the RF
// solver and the post-processor (StageChain).
#pragma once

#include <string>

namespace qz {

// Runs the stage on the named input (a blank name: the input is found as a
// stage run on its own finds it). Reports through ErrorNumber.
void RunMeshGenerator(const std::string& inputName);

}  // namespace qz
