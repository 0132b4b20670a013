#include "heightmap/tiff_client.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "heightmap/geotiff_tags.h"

namespace {

// The name libtiff is given for the file, which some of its messages start with.
constexpr char kLibtiffName[] = "TIFF";

// ---- libtiff's process-wide state

TIFFExtendProc previousExtender = nullptr;

void ExtendTags(TIFF* tiff) {
  AddGeoTiffTags(tiff);
  if (previousExtender != nullptr) previousExtender(tiff);
}

// Sets what libtiff keeps for the whole process once, the first time a file
// is opened: the tag extender, and no process-wide message handlers, whose
// defaults print to standard error. Each file's messages go to the handlers
// of its own open options.
void PrepareLibtiff() {
  static const bool prepared = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    previousExtender = TIFFSetTagExtender(ExtendTags);
    return true;
  }();
  static_cast<void>(prepared);
}

// ---- The file's bytes, as libtiff reads them

tmsize_t ReadBytes(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<InMemoryTiff*>(handle);
  if (count <= 0 || file->at >= file->size) return 0;
  const std::uint64_t length = std::min<std::uint64_t>(count, file->size - file->at);
  std::memcpy(buffer, file->bytes + file->at, length);
  file->at += length;
  return static_cast<tmsize_t>(length);
}

// The file is opened for reading alone: libtiff never writes.
tmsize_t WriteBytes(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekBytes(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<InMemoryTiff*>(handle);
  const std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->at : file->size;
  file->at = base + offset;
  return file->at;
}

int CloseBytes(thandle_t) { return 0; }

toff_t SizeOfBytes(thandle_t handle) { return static_cast<InMemoryTiff*>(handle)->size; }

// ---- libtiff's messages

int KeepFirstError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  char* first = static_cast<LibtiffErrors*>(user)->first;
  if (first[0] != '\0') return 1;
  std::vsnprintf(first, sizeof(LibtiffErrors::first), format, arguments);
  // Without the file's name (some messages start with it), the characters of
  // other lines, and the message's full stop: a cause goes on after it.
  const std::size_t named = std::strlen(kLibtiffName);
  if (std::strncmp(first, kLibtiffName, named) == 0 && std::strncmp(first + named, ": ", 2) == 0) {
    std::memmove(first, first + named + 2, std::strlen(first + named + 2) + 1);
  }
  std::size_t length = std::strlen(first);
  for (std::size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(first[i]) < 0x20 ||
        static_cast<unsigned char>(first[i]) > 0x7E) {
      first[i] = '?';
    }
  }
  while (length > 0 && (first[length - 1] == '.' || first[length - 1] == ' '))
    first[--length] = '\0';
  return 1;  // handled: nothing reaches the process-wide handlers
}

// Warnings are libtiff's repairs and doubts; the image read is checked on its own.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

void ForgetErrors(LibtiffErrors* errors) { errors->first[0] = '\0'; }

TiffOpening OpenTiff(InMemoryTiff* file, LibtiffErrors* errors, Tiff* tiff) {
  tiff->reset();
  PrepareLibtiff();
  // libtiff copies the options into the file it opens: they go once it is open.
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (options == nullptr) return TiffOpening::kNoMemory;
  ForgetErrors(errors);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxTiffBlockBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  // Read alone ("r"), without mapping ("m"), each directory's strip and tile
  // offsets loaded when first asked for ("D"): only the first image's are.
  tiff->reset(TIFFClientOpenExt(kLibtiffName, "rmD", file, ReadBytes, WriteBytes, SeekBytes,
                                CloseBytes, SizeOfBytes, nullptr, nullptr, options.get()));
  return *tiff != nullptr ? TiffOpening::kOpened : TiffOpening::kRefused;
}
