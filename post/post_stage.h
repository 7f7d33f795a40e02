// The post-processor stage of the chain: its listing and header, its own
// input (the segment file), the field segment list, the surface resistance,
// the material check, the results, the solution records and the tuning
// program's hook.
#pragma once

namespace qz {

// What a program that runs the chain asks of the post-processor beyond the
// segment file.
struct PostStageOptionsData {
  // Set by a program that prints no figures of a run whose segment file
  // lists no field segment (or that has none), as they would come from the
  // defaults alone (Trellan): the warnings about such a run's figures go to
  // the listing only, without a box.
  bool FiguresNeedSegments = false;
};
extern PostStageOptionsData PostStageOptions;

// ErrorNumber 0 or the first error met on return; SolutionRecordsPending is
// 0 once the stage reached its tail or its chain's solution file took its
// block. The listing (.QZO) and the chain's new solution file take
// their names together or not at all.
void RunPostProcessor();

// True when the last run of the stage gave its listing its name (with the
// solution file of its chain); false when the earlier listing stays.
bool PostListingWritten();

}  // namespace qz
