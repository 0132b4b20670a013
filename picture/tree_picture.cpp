#include "picture/tree_picture.h"

#include <cassert>
#include <vector>

#include "picture/layers.h"
#include "picture/layout.h"
#include "picture/svg_text.h"

void WriteTreePicture(std::ostream& picture, const GridSize& size, std::uint32_t nodeCount,
                      std::uint32_t rootId, const PictureHeightmap* heightmap) {
  assert(nodeStore != nullptr && vertexArray != nullptr);
  SvgText out{picture, std::vector<char>(kSvgBufferBytes), 0};
  const Layout layout = LayOut(size, nodeCount, rootId, heightmap);
  WriteHeader(out, layout);
  WriteGround(out, layout);
  WriteRelief(out, layout);
  WriteMesh(out, layout);
  WriteNodes(out, layout);
  WriteLabels(out, layout);
  WriteAxes(out, layout);
  WriteLegend(out, layout);
  WriteCaption(out, layout);
  out << "</svg>\n";
  Flush(out);
}
