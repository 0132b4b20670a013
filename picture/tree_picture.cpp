#include "picture/tree_picture.h"

#include <vector>

#include "picture/layers.h"
#include "picture/layout.h"
#include "picture/svg_text.h"

void WriteTreePicture(std::ostream& picture, const TreeView& tree, std::uint32_t rootId,
                      const PictureHeightmap* heightmap) {
  SvgText out{picture, std::vector<char>(kSvgBufferBytes), 0};
  const Layout layout = LayOut(tree, rootId, heightmap);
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
