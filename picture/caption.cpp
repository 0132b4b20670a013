/*
 * Turns a finished layout into the caption's sentences: what ground is shown, how large the tree
 * or subtree is and how deep it is drawn, how ids run and whether the mesh is there. LayOut calls
 * it after choosing the levels, the place and the mesh, then wraps each sentence to the picture's
 * width, so the text here holds no line breaks.
 */
#include "picture/layout.h"
#include "picture/tree_picture.h"
#include "quadtree/tree_size.h"

std::vector<std::string> CaptionSentences(const Layout& layout) {
  const Part& part = layout.part;
  const std::uint32_t width = layout.size.cols - 1;
  const std::uint32_t height = layout.size.rows - 1;
  const int firstLevel = part.rootLevel;
  const int lastLevel = firstLevel + layout.treeLevels - 1;
  // Drawn levels are indexed from the part's root, so the last index becomes a level of the whole
  // tree before it meets lastLevel. A root at level 2 with 5 tree levels, 3 of them drawn, gives
  // lastLevel 6 and drawnDeepest 4.
  const int drawnDeepest = TreeLevel(layout, static_cast<int>(layout.levels.size()) - 1);
  const std::string drawn = drawnDeepest < lastLevel
                                ? "drawn to level " + Number(drawnDeepest) +
                                      ", as deeper nodes are under " +
                                      Number(static_cast<std::uint64_t>(layout.narrowest)) +
                                      " px wide (--svg-node ID draws a node's part further down)."
                                : std::string("drawn whole.");
  // A complete subtree of k levels has 1 + 4 + ... + 4^(k-1) nodes.
  const std::uint64_t partNodes = ((std::uint64_t{1} << (2 * layout.treeLevels)) - 1) / 3;
  std::vector<std::string> sentences;
  if (part.rootId == 0) {
    sentences = {"Grid " + Number(width) + " x " + Number(height) +
                     " cells, seen from above: cell numbers along the top (x) and the left (z).",
                 "Quadtree of " + Plural(layout.nodeCount, "node", "nodes") + " on " +
                     Plural(layout.treeLevels, "level", "levels") + " (0 to " + Number(lastLevel) +
                     "), tree size " + Number(TreeBytes(layout.nodeCount)) + " bytes; " + drawn};
  } else {
    // The ranges number grid lines, not cells, and include both ends: x0 4 and width 4 give
    // columns 4 to 8.
    sentences = {"Node " + Number(part.rootId) + "'s part of the grid of " + Number(width) + " x " +
                     Number(height) + " cells: columns " + Number(part.x0) + " to " +
                     Number(part.x0 + part.width) + " and rows " + Number(part.z0) + " to " +
                     Number(part.z0 + part.height) +
                     ", seen from above, numbered along the top (x) and the left (z).",
                 "Its subtree: " + Plural(partNodes, "node", "nodes") + " on " +
                     Plural(layout.treeLevels, "level", "levels") + " (" + Number(firstLevel) +
                     " to " + Number(lastLevel) + ") of the tree's " + Number(layout.nodeCount) +
                     "; " + drawn};
  }
  sentences.insert(
      sentences.end(),
      {"Ids run in depth-first order: a node, then the whole subtree of its first child, "
       "then of the next; the report's Root and Child 0 to Child 3 are named.",
       layout.drawMesh ? "Mesh triangles drawn." : "Mesh triangles too small to draw."});
  // A grid of one row is stretched too, as its height of 0 cells would leave nothing to see.
  if (layout.place.stretched) {
    sentences.push_back("Not to scale: a side is stretched to " +
                        Number(static_cast<std::uint64_t>(kMinPictureSide)) +
                        " px so that it can be seen.");
  }
  return sentences;
}
