#include "picture/relief_image.h"

#include <spng.h>

#include <new>
#include <string>
#include <vector>

#include "picture/layers.h"
#include "picture/shading.h"
#include "picture/tree_picture.h"

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the bytes held, one to three, as four characters: 6 bits each, "="
// for each that no byte reaches.
void EmitHeld(Base64* base64) {
  const unsigned char* b = base64->held;
  const char quad[4] = {kBase64Digits[b[0] >> 2], kBase64Digits[((b[0] & 3) << 4) | (b[1] >> 4)],
                        base64->count > 1 ? kBase64Digits[((b[1] & 15) << 2) | (b[2] >> 6)] : '=',
                        base64->count > 2 ? kBase64Digits[b[2] & 63] : '='};
  Append(*base64->out, quad, 4);
  base64->held[0] = base64->held[1] = base64->held[2] = 0;
  base64->count = 0;
}

// libspng's stream: the PNG's bytes, as they are encoded, into the picture.
int WritePng(spng_ctx*, void* user, void* bytes, std::size_t length) {
  AppendBase64(static_cast<Base64*>(user), static_cast<const unsigned char*>(bytes), length);
  return 0;
}

}  // namespace

void AppendBase64(Base64* base64, const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    base64->held[base64->count++] = bytes[i];
    if (base64->count == 3) EmitHeld(base64);
  }
}

void EndBase64(Base64* base64) {
  if (base64->count > 0) EmitHeld(base64);
}

void CheckEncoding(int answer) {
  if (answer == 0 || answer == SPNG_EOI) return;
  if (answer == SPNG_EMEM) throw std::bad_alloc();
  throw PictureEncoderError(std::string("the PNG encoder (libspng) failed: ") +
                            spng_strerror(answer));
}

void WriteRelief(SvgText& out, const Layout& layout) {
  if (layout.heightmap == nullptr) return;
  const Raster raster = RasterOf(layout);
  const Placement& place = layout.place;
  out << "<image x=\"" << place.left << "\" y=\"" << place.top << "\" width=\"" << place.width
      << "\" height=\"" << place.height
      << "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
  Base64 base64{&out, {0, 0, 0}, 0};
  spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
  if (png == nullptr) throw std::bad_alloc();
  try {
    spng_ihdr header{};
    header.width = raster.across;
    header.height = raster.down;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    CheckEncoding(spng_set_png_stream(png, WritePng, &base64));
    CheckEncoding(spng_set_ihdr(png, &header));
    // Fast over small: deflate's quickest level and one filter, the row
    // above, for every row (smooth land compresses well with it) take a
    // quarter of the time of the defaults, for a picture about a tenth larger.
    CheckEncoding(spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 1));
    CheckEncoding(spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP));
    CheckEncoding(spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG,
                                    SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    ShadeRelief(layout, raster, [png](const std::vector<unsigned char>& pixels) {
      CheckEncoding(spng_encode_row(png, pixels.data(), pixels.size()));
    });
  } catch (...) {
    spng_ctx_free(png);
    throw;
  }
  spng_ctx_free(png);
  EndBase64(&base64);
  out << "\"/>\n";
}
