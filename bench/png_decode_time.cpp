// libspng alone on a PNG file: reads it whole (one read into a block of its
// size) and decodes its image into one uninitialised block (samples in the
// machine's byte order), as quickly as the library can. The heightmap bench times it beside the
// program's runs over the same file.
//
// Usage: png_decode_time FILE
#include <spng.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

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
  struct stat status;
  if (fstat(fileno(file), &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  auto* bytes = static_cast<unsigned char*>(std::malloc(size));
  const bool read = bytes != nullptr && std::fread(bytes, 1, size, file) == size;
  std::fclose(file);
  if (!read) {
    std::fprintf(stderr, "%s: cannot read it whole\n", argv[1]);
    return 1;
  }

  spng_ctx* context = spng_ctx_new(0);
  spng_set_png_buffer(context, bytes, size);
  std::size_t imageBytes = 0;
  int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &imageBytes);
  void* image = nullptr;
  if (error == 0) {
    image = std::malloc(imageBytes);
    error = image == nullptr ? SPNG_EMEM
                             : spng_decode_image(context, image, imageBytes, SPNG_FMT_PNG, 0);
  }
  spng_ctx_free(context);
  std::free(image);
  std::free(bytes);
  if (error != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], spng_strerror(error));
    return 1;
  }
  return 0;
}
