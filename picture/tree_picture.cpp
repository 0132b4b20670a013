#include "picture/tree_picture.h"

#include <sstream>
#include <string>
#include <vector>

#include "picture/plan/lay_out.h"
#include "picture/plan/layout.h"
#include "picture/relief/relief_image.h"
#include "picture/svg/layers.h"
#include "picture/svg/svg_text.h"

namespace {

// Gathers what `write` writes into a string.
template <typename Write>
std::string GatherLayers(const Write& write) {
  std::ostringstream text;
  SvgText out{text, std::vector<char>(kSvgBufferBytes), 0};
  write(out);
  Flush(out);
  return text.str();
}

// The layers above the relief, to the document's end.
void WriteVectorLayers(SvgText& out, const Layout& layout) {
  WriteSelectionFills(out, layout);
  WriteMesh(out, layout);
  WriteNodes(out, layout);
  WriteDrawnMesh(out, layout);
  WriteLabels(out, layout);
  WriteCameraMarks(out, layout);
  WriteAxes(out, layout);
  WriteLegend(out, layout);
  WriteCaption(out, layout);
  out << "</svg>\n";
}

}  // namespace

// Without a map, the layers go straight out. Over one, the relief is encoded
// first and the layers gathered beside it, so that the raster can halve its
// resolution (and the caption say so) until its PNG is under kMostReliefBytes
// and the whole under kMostPictureBytes, or it is down to a pixel.
void WriteTreePicture(std::ostream& picture, const TreeView& tree, std::uint32_t rootId,
                      const PictureHeightmap* heightmap, const CameraOutcome* camera) {
  SvgText out{picture, std::vector<char>(kSvgBufferBytes), 0};
  if (heightmap == nullptr) {
    const Layout layout = LayOut(tree, rootId, nullptr, 0, camera);
    WriteHeader(out, layout);
    WriteGround(out, layout);
    WriteVectorLayers(out, layout);
    Flush(out);
    return;
  }
  for (int halvings = 0;; ++halvings) {
    const Layout layout = LayOut(tree, rootId, heightmap, halvings, camera);
    const std::vector<unsigned char> png = EncodeRelief(layout);
    const bool smallest = layout.reliefAcross == 1 && layout.reliefDown == 1;
    if (png.size() >= kMostReliefBytes && !smallest) continue;
    const std::string below = GatherLayers([&](SvgText& svg) {
      WriteHeader(svg, layout);
      WriteGround(svg, layout);
    });
    const std::string relief = GatherLayers([&](SvgText& svg) { WriteRelief(svg, layout, png); });
    const std::string above = GatherLayers([&](SvgText& svg) { WriteVectorLayers(svg, layout); });
    if (below.size() + relief.size() + above.size() >= kMostPictureBytes && !smallest) continue;
    for (const std::string* layer : {&below, &relief, &above}) {
      Append(out, layer->data(), layer->size());
    }
    Flush(out);
    return;
  }
}
