#pragma once

// What the POSIX reading asks of the system it runs on, beside what POSIX
// itself offers: posix/ answers for any POSIX system, linux/ for Linux.

// Why the regular file open at `fd` is not read for the file system it lies
// on (a sentence's end such as input_file.h's causes), or null when it is read.
const char* RefusedFileSystem(int fd);
