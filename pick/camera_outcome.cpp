#include "pick/camera_outcome.h"

#include <cassert>

CameraOutcome ComputeCameraOutcome(const TreeView& tree, const CameraRequest& request) {
  CameraOutcome outcome{ResolveCamera(tree, request), Selection{}, LandPick{}, SeamAdvice{0, 0}};
  outcome.selection = SelectNodes(tree, outcome.camera);
  outcome.pick = PickLand(tree, outcome.camera);
  if (outcome.selection.seam) {
    // A seam needs a level below the root, and cannot arise from the bound on.
    outcome.seamAdvice = AdviseAgainstSeams(tree, outcome.camera);
    assert(outcome.seamAdvice.cellPixels != 0 ||
           outcome.camera.viewDistance < outcome.seamAdvice.viewDistance);
  }
  return outcome;
}
