#pragma once

#include "picture/plan/layout.h"

// A camera's selection over the part as the picture draws it: each level's
// drawn pieces traced as outlines, the camera's place, its view's edges and
// ranges clipped to the part, and the legend's key to them. Private to the
// picture's files.

// The selection's plan for `layout.camera` over the layout's part, and the
// legend's key to it. Needs the part, its placement and the tree set.
SelectionPlan PlanSelection(const Layout& layout);
