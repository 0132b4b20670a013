// The files a run saves, checked before anything is asked: no two of them
// may be one file, however many there are and however each is spelled.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/files/saved_file.h"

namespace {

namespace fs = std::filesystem;

TEST(SavedFiles, NoTwoOfAnyNumberMayBeOneFile) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path scratch = fs::temp_directory_path() / ("tq-saved-" + std::to_string(stamp));
  fs::create_directories(scratch / "sub");
  std::ofstream(scratch / "old.csv") << "old";
  const std::string a = (scratch / "a.svg").string();
  const std::string b = (scratch / "b.csv").string();
  const std::string c = (scratch / "c.glb").string();
  const std::string aAgain = (scratch / "sub" / ".." / "a.svg").string();
  const std::string old = (scratch / "old.csv").string();
  const std::string oldAgain = (scratch / "." / "old.csv").string();
  struct Case {
    std::vector<SavedFilePath> saved;
    std::string said;  // what is said on standard error: "" when they differ
  };
  const Case cases[] = {
      {{}, ""},
      {{{"the picture", a.c_str()}}, ""},
      {{{"the picture", a.c_str()}, {"the node table", b.c_str()}, {"the mesh", c.c_str()}}, ""},
      // The third against the first, new files both: named by the third's path.
      {{{"the picture", a.c_str()}, {"the node table", b.c_str()}, {"the mesh", aAgain.c_str()}},
       "cannot write the mesh to '" + aAgain + "': it is the file the picture is saved to"},
      // The third against the second, an existing file.
      {{{"the picture", a.c_str()},
        {"the node table", old.c_str()},
        {"the mesh", oldAgain.c_str()}},
       "cannot write the mesh to '" + oldAgain + "': it is the file the node table is saved to"},
  };
  for (const Case& testCase : cases) {
    std::ostringstream err;
    const bool differ = CheckSavedFilesDiffer(testCase.saved, err);
    EXPECT_EQ(differ, testCase.said.empty()) << err.str();
    if (!testCase.said.empty()) {
      EXPECT_NE(err.str().find(testCase.said), std::string::npos) << err.str();
    }
  }
  fs::remove_all(scratch);
}

}  // namespace
