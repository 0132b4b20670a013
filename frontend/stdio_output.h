#pragma once

#include <cstdio>
#include <streambuf>

// An output stream buffer over a C stream (standard output) that keeps the
// error of the first write that failed, so that the program can say why its
// output was lost. Writes go straight to the C stream, which buffers them and
// keeps the platform's line endings.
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
