// The stages that the mesh generator's driver runs after its own: the mesh
// completion, then (in a one-go run) the RF solver and the post-processor.
// The DTLoscen program links those stages after mesh/ and sets them here; a
// stage left null ends the chain at that point without an error.
#pragma once

namespace qz {

struct StageChainData {
  void (*CompleteMesh)() = nullptr;
  void (*RunRfSolver)() = nullptr;
  void (*RunPostProcessor)() = nullptr;
};
extern StageChainData StageChain;

}  // namespace qz
