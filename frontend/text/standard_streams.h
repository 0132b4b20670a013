#pragma once

#include <cstdio>
#include <streambuf>

// Stream buffers over C streams that keep the error of the first read or write
// that failed, so that the program can say why its input or output was lost:
// standard input, and the output streams (standard output, the picture's
// file). A stream buffer is the standard library's own way to give a stream
// its source or sink: its virtual functions are the library's interface, the
// one place where this program overrides any.

// An output stream (standard output, or the picture's file): writes go straight
// to the C stream, which buffers them and keeps the platform's line endings. A
// failed write or flush sets the stream's badbit.
class StdioOutput final : public std::streambuf {
 public:
  explicit StdioOutput(std::FILE* file) : file_(file) {}

  // The errno of the first failed write or flush, or 0 when none failed.
  int error() const { return error_; }

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;
  void NoteFailure();

  std::FILE* file_;
  int error_ = 0;
};

// Standard input, read a line (or a buffer of a longer one) at a time. A failed read is kept and
// thrown as std::ios_base::failure from the read that met it; end of input is not an error.
class StdioInput final : public std::streambuf {
 public:
  explicit StdioInput(std::FILE* file) : file_(file) {}

  // The errno of the failed read, or 0 when none failed.
  int error() const { return error_; }

 private:
  int_type underflow() override;

  std::FILE* file_;
  int error_ = 0;
  char buffer_[1 << 16];
};
