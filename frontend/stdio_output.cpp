/*
 * Passes characters, blocks and flushes on to the C stream, with every failure going through
 * NoteFailure, which keeps only the first.
 */
#include "frontend/stdio_output.h"

#include <cerrno>

void StdioOutput::NoteFailure() {
  // EIO replaces an errno of 0, which would read as no failure.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

StdioOutput::int_type StdioOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (std::fputc(c, file_) == EOF) {
    NoteFailure();
    return traits_type::eof();
  }
  return c;
}

std::streamsize StdioOutput::xsputn(const char* text, std::streamsize count) {
  const std::size_t written = std::fwrite(text, 1, static_cast<std::size_t>(count), file_);
  if (written != static_cast<std::size_t>(count)) NoteFailure();
  return static_cast<std::streamsize>(written);
}

int StdioOutput::sync() {
  if (std::fflush(file_) != 0) {
    NoteFailure();
    return -1;
  }
  return 0;
}
