#include "frontend/files/input_file/posix/posix_input.h"

// POSIX names no file system whose files are made up as they are read: every
// regular file is read.
const char* RefusedFileSystem(int) { return nullptr; }
