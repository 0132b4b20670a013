/*
 * Turns a finished layout into the sentences of the picture's caption. The function at the end
 * sets their order and calls one helper for each subject; a helper reads the layout, changes
 * nothing and returns its text. Which levels are labelled, which mesh levels are triangles and
 * what is stretched was decided earlier, so the words only follow those decisions and must change
 * with them. It therefore has to run once all that is settled: LayOut calls it last, through
 * PlaceCaption, which then wraps each sentence to the picture's width.
 */
#include "picture/plan/caption.h"

#include <cassert>
#include <cstdint>
#include <utility>

#include "lod/drawn_mesh.h"
#include "picture/plan/labels.h"
#include "picture/plan/mesh_plan.h"
#include "picture/plan/placement.h"
#include "picture/tree_picture.h"
#include "quadtree/tree_size.h"
#include "report_text/report_text.h"

namespace {

// "a", "a and b", "a, b and c".
std::string JoinList(const std::vector<std::string>& items) {
  // front() needs an item, so callers test for an empty list before they come here.
  assert(!items.empty());
  std::string list = items.front();
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Only the last item gets " and ": of three, item 1 is joined with a comma and item 2 with "
    // and "; of two, item 1 is already the last.
    list += (i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return list;
}

// "level 4", "levels 3 and 4".
std::string NameLevels(const Layout& layout, const std::vector<int>& drawnLevels) {
  std::vector<std::string> numbers;
  // The levels passed in are indices into layout.levels, where 0 is the part's root. The reader is
  // given the whole tree's level instead: in a part rooted at level 2, index 1 reads as level 3.
  for (const int level : drawnLevels) numbers.push_back(FormatDecimal(TreeLevel(layout, level)));
  return (drawnLevels.size() == 1 ? "level " : "levels ") + JoinList(numbers);
}

// A node as the caption names it: as its label names it when that carries the
// report's name ("Child 1 (6)"), otherwise "node 23".
std::string NameNode(const TreeView& tree, std::uint32_t id) {
  const std::string label = LabelOf(tree, id);
  // LabelOf returns the bare id for a node the report has no name for. Comparing with that keeps
  // "node " off names such as "Child 1 (6)".
  return label == FormatDecimal(id) ? "node " + label : label;
}

// What the grid is and how it is seen.
std::string GridSentence(const Layout& layout) {
  const Part& part = layout.part;
  // The tree's size counts points, and a side has one cell fewer than points: 1025 columns are
  // 1024 cells, and a single row gives 0.
  const std::string grid = FormatDecimal(layout.tree.size.cols - 1) + " x " +
                           FormatDecimal(layout.tree.size.rows - 1) + " cells";
  // The root has no parent, so it must return in this block, before the parent is looked up below.
  if (part.rootId == 0) {
    if (layout.tree.size.rows == 1) {
      return "Grid " + grid + ", so no cells: one row of " + FormatDecimal(layout.tree.size.cols) +
             " points, seen from above, numbered along the top (x) and the left (z).";
    }
    return "Grid " + grid + ", seen from above: cell numbers along the top (x) and the left (z).";
  }
  const QuadNode& node = layout.tree.nodes[part.rootId];
  const auto parentId = static_cast<std::uint32_t>(node.parentId);
  std::uint32_t which = 0;
  // Finds which child the part's root is by its id. The search ends only at a match, so it relies
  // on the parent listing this node among its children.
  while (static_cast<std::uint32_t>(layout.tree.nodes[parentId].children[which]) != part.rootId) {
    ++which;
  }
  // Columns and rows are point numbers with both ends included: a part from x0 = 512 that is 256
  // cells wide reads "columns 512 to 768".
  return "Node " + FormatDecimal(part.rootId) + ", child " + FormatDecimal(which) + " of " +
         NameNode(layout.tree, parentId) + ", and its part of the grid of " + grid + ": columns " +
         FormatDecimal(part.x0) + " to " + FormatDecimal(part.x0 + part.width) + " and rows " +
         FormatDecimal(part.z0) + " to " + FormatDecimal(part.z0 + part.height) +
         ", seen from above, numbered along the top (x) and the left (z).";
}

// How many nodes and levels the picture's tree has, and how deep it is drawn.
std::string TreeSentence(const Layout& layout) {
  const int firstLevel = layout.part.rootLevel;
  // treeLevels counts the part's own root, hence the 1 taken off: a root on level 2 with 4 levels
  // under and including it ends at level 5.
  const int lastLevel = firstLevel + layout.treeLevels - 1;
  // layout.levels holds the drawn levels only, so its last index can stop short of the leaves.
  const int drawnDeepest = TreeLevel(layout, static_cast<int>(layout.levels.size()) - 1);
  const std::string drawn = drawnDeepest < lastLevel
                                ? "drawn to level " + FormatDecimal(drawnDeepest) +
                                      ", as deeper nodes are under " +
                                      FormatDecimal(static_cast<std::uint64_t>(layout.narrowest)) +
                                      " px wide (--svg-node ID draws a node's part further down)."
                                : std::string("drawn whole.");
  if (layout.part.rootId == 0) {
    return "Quadtree of " + FormatCount(layout.tree.nodeCount, "node", "nodes") + " on " +
           FormatCount(layout.treeLevels, "level", "levels") + " (0 to " +
           FormatDecimal(lastLevel) + "), tree size " +
           FormatDecimal(TreeBytes(layout.tree.nodeCount)) + " bytes; " + drawn;
  }
  // A complete subtree of k levels has 1 + 4 + ... + 4^(k-1) nodes.
  const std::uint64_t partNodes = ((std::uint64_t{1} << (2 * layout.treeLevels)) - 1) / 3;
  // For 3 levels the formula gives (64 - 1) / 3 = 21 = 1 + 4 + 16. It counts the part's whole
  // subtree, the levels too deep to be drawn included.
  return "It holds " + FormatCount(partNodes, "node", "nodes") + " on " +
         FormatCount(layout.treeLevels, "level", "levels") + " (" + FormatDecimal(firstLevel) +
         " to " + FormatDecimal(lastLevel) + ") of the tree's " +
         FormatDecimal(layout.tree.nodeCount) + "; " + drawn;
}

// How the ids run, and which levels' ids are left out and why; over a map,
// down to which level they are written.
std::string IdSentence(const Layout& layout) {
  // Each unlabelled level goes into one list, for the first reason that holds. The order matters:
  // over a heightmap a small node can both hide the land and be too narrow for its label, and then
  // only the land is given as the reason.
  std::vector<int> hideLand, tooWide, crowded;
  int deepestLabelled = -1;
  for (int level = 0; level < static_cast<int>(layout.levels.size()); ++level) {
    if (layout.labelsHideLand[level]) {
      hideLand.push_back(level);
    } else if (!layout.labelsFit[level]) {
      tooWide.push_back(level);
    } else if (!layout.labelled[level]) {
      crowded.push_back(level);
    } else {
      // Levels are visited from the top down, so the last one stored is the deepest; -1 stays when
      // no level has its ids drawn.
      deepestLabelled = level;
    }
  }
  std::string sentence =
      "Ids run in depth-first order: a node, then the whole subtree of its first child, then of "
      "the next";
  if (deepestLabelled < 0) sentence += "; no id is drawn";
  if (!hideLand.empty()) {
    // labelsHideLand is set only with a heightmap, so this clause appears only over a map. It is
    // left out when no id is drawn, as there is no level to name.
    if (deepestLabelled >= 0) {
      sentence +=
          "; ids are written down to level " + FormatDecimal(TreeLevel(layout, deepestLabelled));
    }
    sentence += "; ids of " + NameLevels(layout, hideLand) +
                " are left out: they would hide the land in nodes under " +
                FormatDecimal(static_cast<std::uint64_t>(kLandLabelPixels)) +
                " px (hovering over a node shows its id in its title)";
  }
  if (!tooWide.empty()) {
    sentence += "; ids of " + NameLevels(layout, tooWide) + " are left out: they do not fit";
  }
  if (!crowded.empty()) {
    sentence += "; ids of " + NameLevels(layout, crowded) +
                " are left out: they would crowd the ids of a deeper level";
  }
  // The clauses above each begin with "; ", so the full stop is added once, here.
  return sentence + '.';
}

// Which of the report's nodes are named, and in a band which nodes share a place.
std::vector<std::string> NameSentences(const Layout& layout) {
  std::vector<std::string> sentences;
  // The report's nodes: the root, on the whole tree's level 0, and its
  // children, on level 1 or as a part's own root.
  std::vector<std::string> named;
  // k = 0 stands for the root and k = 1 to kBranching for its child k - 1, which is why the child
  // lookups subtract 1.
  for (std::uint32_t k = 0; k <= kBranching; ++k) {
    const std::uint32_t id =
        k == 0 ? 0 : static_cast<std::uint32_t>(layout.tree.nodes[0].children[k - 1]);
    // Turns the whole tree's level into an index of a drawn level. In a part rooted at level 1 the
    // root gets -1 and is skipped, and the children get 0, where only the part's own root can
    // match. In a tree of one node the children's level is out of range, so their ids are not
    // used.
    const int level = (k == 0 ? 0 : 1) - layout.part.rootLevel;
    if (level < 0 || level >= static_cast<int>(layout.levels.size())) continue;
    // Looks among the labels really drawn, so a name is not claimed for a node whose level is
    // unlabelled or, in a grid of one row, whose place another node's label took.
    for (const std::uint32_t shown : LabelledNodes(layout, level)) {
      if (shown == id) named.push_back(k == 0 ? kRootName : kChildNames[k - 1]);
    }
  }
  if (named.size() == 1 + kBranching) {
    sentences.push_back("The report's " + std::string(kRootName) + " and " + kChildNames[0] +
                        " to " + kChildNames[kBranching - 1] + " are named.");
  } else if (!named.empty()) {
    sentences.push_back("The report's " + JoinList(named) + (named.size() == 1 ? " is" : " are") +
                        " named.");
  }
  // With a single drawn level there are no children in the picture that could coincide.
  if (layout.degenerate && layout.levels.size() > 1) {
    std::string coincide =
        "In a grid of one row, every node's children 2 and 3 lie on its children 0 and 1";
    // The example names the root's children, so it is given only when the whole tree is drawn.
    if (layout.part.rootId == 0) {
      const auto child = [&](int k) {
        return NameNode(layout.tree, static_cast<std::uint32_t>(layout.tree.nodes[0].children[k]));
      };
      coincide += ": " + child(2) + " lies on " + child(0) + " and " + child(3) + " on " + child(1);
    }
    // Starts at level 1, because level 0 is one node and shares its place with no other. Without a
    // label further down, the words on which id is shown would describe nothing.
    bool deeperLabelled = false;
    for (std::size_t level = 1; level < layout.levels.size(); ++level) {
      deeperLabelled = deeperLabelled || layout.labelled[level];
    }
    sentences.push_back(coincide +
                        (deeperLabelled ? "; each place shows the first one's id." : "."));
  }
  return sentences;
}

// The caption's sentences on the selection: the camera, the look-at point,
// the fields of view, the view distance, the counts, what is drawn.
std::vector<std::string> SelectionSentences(const Layout& layout) {
  // The report's own words on the camera, its view and its counts, and on
  // where it looks; each level's count and range are the legend's.
  const CameraOutcome& camera = *layout.camera;
  std::vector<std::string> sentences = ComposeViewSentences(layout.tree, camera);
  for (std::string& sentence : ComposeLookSentences(camera)) {
    sentences.push_back(std::move(sentence));
  }
  const SelectionPlan& plan = layout.selection;
  const char* ground = layout.heightmap != nullptr ? "land" : "grid";
  std::string drawn = std::string("Drawn over the ") + ground +
                      ": each quarter the camera draws, filled in its node's level's colour "
                      "(the key in the legend)";
  if (plan.notDrawn) drawn += std::string(", the ") + ground + " it does not draw hatched";
  // The sentences at the start carry the counts for the whole selection; a part adds how many of
  // the selected nodes fall within it.
  if (layout.part.rootId != 0) {
    std::uint64_t here = 0;
    for (const std::uint64_t count : plan.nodesByLevel) here += count;
    drawn +=
        "; " + FormatCount(here, "selected node draws", "selected nodes draw") + " in this part";
  }
  sentences.push_back(drawn + '.');
  // The two cases exclude each other: where the camera is not drawn at all, nothing is said of a
  // mark on the edge.
  if (!plan.camerasView) {
    sentences.push_back("In a grid of one row, the camera and its view are not drawn.");
  } else if (!plan.cameraInside) {
    sentences.push_back(
        std::string("The camera lies beyond the ") + (layout.part.rootId == 0 ? "grid" : "part") +
        ": it is marked on the edge, a white pointer towards it; its view and ranges are "
        "drawn where they cross.");
  }
  // Tested apart from the camera's place, since a camera beyond the part can also have a view that
  // misses the ground. Both sentences then appear.
  if (plan.camerasView && !plan.footprintMet) {
    sentences.push_back("The view does not meet the ground at height " +
                        HeightText(static_cast<float>(plan.footprintHeight)) +
                        " within its distance (the camera looks away from it, or it lies "
                        "too far below): no footprint is drawn.");
  }
  return sentences;
}

// What the picture shows of the drawn mesh: whose triangles, whose cell
// lines instead, or why it was not built.
std::string DrawnMeshSentence(const Layout& layout) {
  const SelectionPlan& plan = layout.selection;
  // Returning here means the sentences below have at least one level to speak of.
  if (plan.mesh.empty()) return "No drawn mesh here.";
  const auto cellLines = [](const MeshLevel& level) {
    return "level " + FormatDecimal(level.treeLevel) + " every " +
           FormatCount(level.lineCells, "cell", "cells");
  };
  std::string triangles, lines;
  for (const MeshLevel& level : plan.mesh) {
    // Levels drawn as triangles are listed by number alone, "3, 4"; the others with their line
    // spacing, "level 5 every 2 cells". Both lists keep the order of plan.mesh.
    std::string& list = level.triangles ? triangles : lines;
    if (!list.empty()) list += ", ";
    list += level.triangles ? FormatDecimal(level.treeLevel) : cellLines(level);
  }
  // The grid's shape is tested before the number of quarters, so it is the reason given where both
  // would apply.
  if (!MeshTakesGrid(layout.tree.size)) {
    return "No drawn mesh on a grid whose height is not a multiple of half its width: each "
           "level's patches are outlined and its cells drawn as lines (" +
           lines + ").";
  }
  // The number quoted is that of the camera's whole selection, even when the picture shows only a
  // part.
  if (plan.meshTooLarge) {
    return "The drawn mesh is not built for the picture: its " +
           FormatCount(SelectedQuarters(layout.camera->selection), "quarter is", "quarters are") +
           " more than " + FormatDecimal(kMostMeshQuarters) +
           "; each level's patches are outlined and its cells drawn as lines (" + lines + ").";
  }
  std::string sentence = "Over the fills, the drawn mesh in each level's colour";
  if (!triangles.empty()) {
    // A comma in the list means more than one level, which decides between "level 3" and "levels
    // 3, 4". A new separator in the loop above would need a change here too.
    sentence += ": the triangles of level" +
                std::string(triangles.find(',') != std::string::npos ? "s " : " ") + triangles +
                " as the mesh has them, stitched, fans included";
  }
  // Opens with a colon when it is the first clause and with a semicolon when it follows the
  // triangles.
  if (!lines.empty()) {
    sentence += std::string(triangles.empty() ? ": " : "; ") +
                "where its triangles would come out under " +
                FormatDecimal(static_cast<std::uint64_t>(kLeastMeshCellPixels)) +
                " px, its patches outlined and its cell lines (" + lines + ")";
  }
  if (plan.meshThinned) {
    sentence += ", lines further apart than its cells so that the file stays small";
  }
  return sentence + ".";
}

}  // namespace

// The order of the calls is the order in which the caption is read. The grid, the tree and the ids
// are described for any layout; what follows depends on what the layout holds.
std::vector<std::string> CaptionSentences(const Layout& layout) {
  std::vector<std::string> sentences = {GridSentence(layout), TreeSentence(layout),
                                        IdSentence(layout)};
  for (std::string& sentence : NameSentences(layout)) sentences.push_back(std::move(sentence));
  // layout.heights are the bounds of the part's root, not of the whole tree, hence "here".
  if (layout.heightmap != nullptr) {
    const PictureHeightmap& map = *layout.heightmap;
    sentences.push_back("Heights from the heightmap '" + std::string(map.shownName) + "', " +
                        FormatDecimal(map.width) + " x " + FormatDecimal(map.height) +
                        " samples: " + HeightText(layout.heights.lowest) + " to " +
                        HeightText(layout.heights.highest) + " here.");
  }
  if (layout.camera != nullptr) {
    for (std::string& sentence : SelectionSentences(layout))
      sentences.push_back(std::move(sentence));
  }
  // Each halving doubles the divisor: 2 halvings give 1/4, and a side of 1000 pixels becomes 250.
  if (layout.reliefHalvings > 0) {
    sentences.push_back(
        "The relief is drawn at 1/" + FormatDecimal(std::uint64_t{1} << layout.reliefHalvings) +
        " of the picture's resolution (" + FormatDecimal(layout.reliefAcross) + " x " +
        FormatDecimal(layout.reliefDown) + " pixels), so that the file stays small.");
  }
  // A single row is tested first, with or without a camera, so DrawnMeshSentence is not asked
  // about a grid that has no cells.
  if (layout.tree.size.rows == 1) {
    sentences.push_back("No cells, so no mesh triangles.");
  } else if (layout.camera != nullptr) {
    sentences.push_back(DrawnMeshSentence(layout));
  } else {
    sentences.push_back(layout.drawMesh ? "Mesh triangles drawn."
                                        : "Mesh triangles too small to draw.");
  }
  // PlacePart sets this when either side would fall below kMinPictureSide. A grid of one row has
  // no height of its own, so it is among these.
  if (layout.place.stretched) {
    sentences.push_back("Not to scale: a side is stretched to " +
                        FormatDecimal(static_cast<std::uint64_t>(kMinPictureSide)) +
                        " px so that it can be seen.");
  }
  // The sentences stay separate because the caller wraps them one by one, which starts each on a
  // line of its own.
  return sentences;
}
