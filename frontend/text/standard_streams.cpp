#include "frontend/text/standard_streams.h"

#include <cerrno>
#include <cstring>
#include <ios>

void StdioOutput::NoteFailure() {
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

StdioInput::int_type StdioInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A line at a time, so that a read from a terminal returns with each line
  // typed. fgets marks the end of what it read with a NUL, and the input may
  // hold NULs of its own: the buffer is filled with non-NUL bytes beforehand,
  // so that the last NUL in it is the end.
  std::memset(buffer_, 0xFF, sizeof buffer_);
  errno = 0;
  if (std::fgets(buffer_, sizeof buffer_, file_) == nullptr) {
    if (std::ferror(file_) != 0) {
      error_ = errno != 0 ? errno : EIO;
      throw std::ios_base::failure("standard input could not be read");
    }
    return traits_type::eof();
  }
  char* end = buffer_ + sizeof buffer_ - 1;
  while (*end != '\0') --end;
  setg(buffer_, buffer_, end);
  return buffer_ == end ? traits_type::eof() : traits_type::to_int_type(*gptr());
}
