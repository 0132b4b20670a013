#include "picture/relief/relief_image.h"

#include <spng.h>

#include <new>
#include <string>
#include <vector>

#include "picture/relief/shading.h"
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

// libspng's stream: the PNG's bytes, as they are encoded, into a buffer.
int WritePng(spng_ctx*, void* user, void* bytes, std::size_t length) {
  auto* png = static_cast<std::vector<unsigned char>*>(user);
  const auto* data = static_cast<const unsigned char*>(bytes);
  png->insert(png->end(), data, data + length);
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

std::vector<unsigned char> EncodeRelief(const Layout& layout) {
  const Raster raster = RasterOf(layout);
  std::vector<unsigned char> png;
  spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
  if (encoder == nullptr) throw std::bad_alloc();
  try {
    spng_ihdr header{};
    header.width = raster.across;
    header.height = raster.down;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    CheckEncoding(spng_set_png_stream(encoder, WritePng, &png));
    CheckEncoding(spng_set_ihdr(encoder, &header));
    // Fast over small: deflate's quickest level and one filter, the row
    // above, for every row (smooth land compresses well with it) take a
    // quarter of the time of the defaults, for a picture about a tenth larger.
    CheckEncoding(spng_set_option(encoder, SPNG_IMG_COMPRESSION_LEVEL, 1));
    CheckEncoding(spng_set_option(encoder, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP));
    CheckEncoding(spng_encode_image(encoder, nullptr, 0, SPNG_FMT_PNG,
                                    SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    ShadeRelief(layout, raster, [encoder](const std::vector<unsigned char>& pixels) {
      CheckEncoding(spng_encode_row(encoder, pixels.data(), pixels.size()));
    });
  } catch (...) {
    spng_ctx_free(encoder);
    throw;
  }
  spng_ctx_free(encoder);
  return png;
}

void WriteRelief(SvgText& out, const Layout& layout, const std::vector<unsigned char>& png) {
  const Placement& place = layout.place;
  out << "<image x=\"" << place.left << "\" y=\"" << place.top << "\" width=\"" << place.width
      << "\" height=\"" << place.height
      << "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
  Base64 base64{&out, {0, 0, 0}, 0};
  AppendBase64(&base64, png.data(), png.size());
  EndBase64(&base64);
  out << "\"/>\n";
}
