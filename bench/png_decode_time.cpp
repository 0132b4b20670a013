// libspng alone on a PNG file: reads it whole and decodes its image into one
// buffer (samples in the machine's byte order), as quickly as the library
// can. The heightmap bench times it beside the program's runs over the same file.
//
// Usage: png_decode_time FILE
#include <spng.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_decode_time FILE\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  unsigned char block[1 << 16];
  for (std::size_t read; (read = std::fread(block, 1, sizeof block, file)) > 0;) {
    bytes.insert(bytes.end(), block, block + read);
  }
  std::fclose(file);

  spng_ctx* context = spng_ctx_new(0);
  spng_set_png_buffer(context, bytes.data(), bytes.size());
  std::size_t imageBytes = 0;
  int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &imageBytes);
  std::vector<unsigned char> image;
  if (error == 0) {
    image.resize(imageBytes);
    error = spng_decode_image(context, image.data(), image.size(), SPNG_FMT_PNG, 0);
  }
  spng_ctx_free(context);
  if (error != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], spng_strerror(error));
    return 1;
  }
  return 0;
}
