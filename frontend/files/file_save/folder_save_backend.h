#pragma once

// What the folder save's backends share (folder_save_shared.cpp).

// The bytes a name of a file in a saved folder stays below.
constexpr unsigned kFolderFileNameLimit = 256;

// Whether `name` may name a file of a saved folder: not empty, not "." or
// "..", no '/' or '\', shorter than kFolderFileNameLimit bytes.
bool IsFolderFileName(const char* name);

// Whether `path` may name a file or folder inside a saved folder: names as
// IsFolderFileName takes them, one '/' between each two.
bool IsFolderFilePath(const char* path);
