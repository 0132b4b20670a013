// A folder saved whole: its files written into a new folder beside its place
// and renamed there only when complete, refused where something of the user's
// is in the way, leaving nothing behind on any failure.
#include "frontend/files/file_save/folder_save.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, new and empty, removed with what it holds.
struct Scratch {
  Scratch() {
    // The clock's count goes into the name so that runs at different times get different folders.
    // A failure to create the folder throws, which fails the test before anything is saved.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = fs::temp_directory_path() / ("tq-folder-save-" + std::to_string(stamp));
    fs::create_directory(path);
  }
  ~Scratch() {
    // With an error_code, remove_all reports failure instead of throwing, and an exception leaving
    // a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// The names in `folder`, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // Only the last part of each path is kept and folders are not entered, so a folder counts as
    // one name whatever it holds.
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no set order; sorting lets the tests compare with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Contents(const fs::path& file) {
  // Binary mode keeps line ends and zero bytes as they are on disk, so the comparisons are byte
  // for byte.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` as the file `name` of the open `save`; returns the first error.
int WriteFile(FolderSave* save, const char* name, const std::string& text) {
  std::FILE* stream = nullptr;
  // A refused name returns here, before the stream is used. Otherwise the result is that of
  // FinishFolderFile, so 0 means that both steps succeeded.
  SaveProblem problem = BeginFolderFile(save, name, &stream);
  if (problem.error != 0) return problem.error;
  std::fwrite(text.data(), 1, text.size(), stream);
  return FinishFolderFile(save).error;
}

TEST(FolderSave, PutsTheFolderInPlaceOnlyWhenComplete) {
  Scratch scratch;
  const fs::path tiles = scratch.path / "tiles";
  FolderSave save{};
  ASSERT_EQ(BeginFolderSave(tiles.string().c_str(), &save).error, 0);
  ASSERT_EQ(WriteFile(&save, "tileset.json", "{\"asset\":{}}\n"), 0);
  // The length 6 is given because the text holds a zero byte: built from the literal alone, the
  // string would stop after the 4 letters.
  ASSERT_EQ(WriteFile(&save, "0.glb", std::string("glTF\0\2", 6)), 0);
  // Until it is finished, the files are in a folder beside, and none at the path.
  EXPECT_FALSE(fs::exists(tiles));
  // The name of the folder in progress is not known to the test, so it is taken from the listing,
  // which must hold exactly that one entry.
  const std::vector<std::string> during = Listing(scratch.path);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(Listing(scratch.path / during[0]), (std::vector<std::string>{"0.glb", "tileset.json"}));
  ASSERT_EQ(FinishFolderSave(&save).error, 0);
  // A null backend marks the save as closed, and the same struct is begun again below.
  EXPECT_EQ(save.backend, nullptr);
  EXPECT_EQ(Listing(scratch.path), std::vector<std::string>{"tiles"});
  EXPECT_EQ(Listing(tiles), (std::vector<std::string>{"0.glb", "tileset.json"}));
  EXPECT_EQ(Contents(tiles / "tileset.json"), "{\"asset\":{}}\n");
  EXPECT_EQ(Contents(tiles / "0.glb"), std::string("glTF\0\2", 6));
  // A second save after the first, in place of the empty folder it leaves.
  fs::remove(tiles / "0.glb");
  fs::remove(tiles / "tileset.json");
  ASSERT_EQ(BeginFolderSave(tiles.string().c_str(), &save).error, 0);
  ASSERT_EQ(WriteFile(&save, "again.json", "[]"), 0);
  ASSERT_EQ(FinishFolderSave(&save).error, 0);
  EXPECT_EQ(Listing(tiles), std::vector<std::string>{"again.json"});
  EXPECT_EQ(Listing(scratch.path), std::vector<std::string>{"tiles"});
}

TEST(FolderSave, RefusesWhatIsInTheWayAndLeavesItAsItWas) {
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so each converts to this plain function pointer.
    bool (*make)(const fs::path& at);  // puts it at the path; false where it cannot be made
  };
  const Case cases[] = {
      {"a file", [](const fs::path& at) { return static_cast<bool>(std::ofstream(at) << "mine"); }},
      {"a folder with a file",
       [](const fs::path& at) {
         fs::create_directory(at);
         return static_cast<bool>(std::ofstream(at / "mine.txt") << "mine");
       }},
      {"a folder with an empty folder",
       [](const fs::path& at) { return fs::create_directories(at / "inner"); }},
      {"a link to an empty folder",
       [](const fs::path& at) {
         std::error_code error;
         fs::create_directory(at.parent_path() / "empty");
         // The target is relative, so it resolves from the link's own folder, where "empty" was
         // just made. The error_code turns a system that refuses links into a skipped case rather
         // than an exception.
         fs::create_directory_symlink("empty", at, error);
         return !error;
       }},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's obstacle out of the next one's listing.
    Scratch scratch;
    const fs::path tiles = scratch.path / "tiles";
    if (!c.make(tiles)) {
      std::printf("not checked here: %s (it cannot be made)\n", c.what);
      continue;
    }
    // Taken after the obstacle is made, so it includes it: for the link case it is "empty" and
    // "tiles". An equal listing afterwards shows that the refused save added and removed nothing
    // here.
    const std::vector<std::string> before = Listing(scratch.path);
    FolderSave save{};
    EXPECT_NE(BeginFolderSave(tiles.string().c_str(), &save).error, 0) << c.what;
    EXPECT_EQ(save.backend, nullptr) << c.what;
    EXPECT_EQ(Listing(scratch.path), before) << c.what;
    // Only the first case puts a regular file at the path; the others have a folder or a link to
    // one, which cannot be read as text.
    if (fs::is_regular_file(tiles)) {
      EXPECT_EQ(Contents(tiles), "mine") << c.what;
    }
  }
}

TEST(FolderSave, RefusesAFolderThatCannotBeMade) {
  Scratch scratch;
  FolderSave save{};
  // The parent "missing" does not exist. The save must report that rather than create it, so the
  // scratch folder stays empty.
  const fs::path noParent = scratch.path / "missing" / "tiles";
  const SaveProblem problem = BeginFolderSave(noParent.string().c_str(), &save);
  EXPECT_EQ(problem.error, ENOENT);
  EXPECT_EQ(save.backend, nullptr);
  EXPECT_TRUE(Listing(scratch.path).empty());
}

TEST(FolderSave, RefusesFileNamesThatAreNotPlainAndGoesOn) {
  Scratch scratch;
  const fs::path tiles = scratch.path / "tiles";
  FolderSave save{};
  ASSERT_EQ(BeginFolderSave(tiles.string().c_str(), &save).error, 0);
  ASSERT_EQ(WriteFile(&save, "a.json", "1"), 0);
  // 256 characters is one more than the 255 that common file systems allow in a name.
  const std::string tooLong(256, 'n');
  for (const char* name : {"", ".", "..", "sub\\a.json", "/a.json", "sub/", "sub//a.json",
                           "sub/../a.json", tooLong.c_str()}) {
    // A non-null marker that is never dereferenced: it shows that a refused call sets the stream
    // to null itself, rather than leaving it untouched.
    std::FILE* stream = reinterpret_cast<std::FILE*>(1);
    EXPECT_EQ(BeginFolderFile(&save, name, &stream).error, EINVAL) << name;
    EXPECT_EQ(stream, nullptr) << name;
  }
  // The duplicate is refused without harm to the first file, which still reads "1" after the
  // finish, and the save can still be finished.
  EXPECT_EQ(WriteFile(&save, "a.json", "2"), EEXIST) << "a name written before";
  ASSERT_EQ(FinishFolderSave(&save).error, 0);
  EXPECT_EQ(Listing(tiles), std::vector<std::string>{"a.json"});
  EXPECT_EQ(Contents(tiles / "a.json"), "1");
}

TEST(FolderSave, MakesFoldersWithinAndReplacesAFilledFolderOnlyWhenAsked) {
  Scratch scratch;
  const fs::path tiles = scratch.path / "tiles";
  fs::create_directories(tiles / "content" / "0");
  std::ofstream(tiles / "content" / "0" / "old.glb") << "old";
  std::ofstream(tiles / "tileset.json") << "old";
  FolderSave save{};
  // Without the third argument a filled folder is refused with ENOTEMPTY; the same struct can then
  // be begun again with true.
  EXPECT_EQ(BeginFolderSave(tiles.string().c_str(), &save).error, ENOTEMPTY);
  ASSERT_EQ(BeginFolderSave(tiles.string().c_str(), &save, true).error, 0);
  std::FILE* stream = nullptr;
  // The old folder has a "content", but the new one starts empty, so the name has no parent until
  // BeginFolderFolder makes it. Parents come first: "content", then "content/1".
  EXPECT_EQ(BeginFolderFile(&save, "content/0.glb", &stream).error, ENOENT) << "no folder yet";
  ASSERT_EQ(BeginFolderFolder(&save, "content").error, 0);
  ASSERT_EQ(BeginFolderFolder(&save, "content/1").error, 0);
  EXPECT_EQ(BeginFolderFolder(&save, "content/1").error, EEXIST);
  EXPECT_EQ(BeginFolderFolder(&save, "content/../up").error, EINVAL);
  ASSERT_EQ(WriteFile(&save, "content/1/0.glb", "new"), 0);
  ASSERT_EQ(WriteFile(&save, "tileset.json", "new"), 0);
  // The old folder stays whole until the new one is complete.
  EXPECT_EQ(Contents(tiles / "content" / "0" / "old.glb"), "old");
  ASSERT_EQ(FinishFolderSave(&save).error, 0);
  EXPECT_EQ(Listing(scratch.path), std::vector<std::string>{"tiles"}) << "nothing left aside";
  EXPECT_EQ(Listing(tiles), (std::vector<std::string>{"content", "tileset.json"}));
  // The old "content/0" is gone, so the new folder replaces the old one and is not merged into it.
  EXPECT_EQ(Listing(tiles / "content"), std::vector<std::string>{"1"});
  EXPECT_EQ(Contents(tiles / "content" / "1" / "0.glb"), "new");
  // Abandoned, a save with folders within leaves nothing behind, and the old folder as it was.
  ASSERT_EQ(BeginFolderSave(tiles.string().c_str(), &save, true).error, 0);
  ASSERT_EQ(BeginFolderFolder(&save, "a").error, 0);
  ASSERT_EQ(BeginFolderFolder(&save, "a/b").error, 0);
  ASSERT_EQ(WriteFile(&save, "a/b/c.glb", "c"), 0);
  AbandonFolderSave(&save);
  EXPECT_EQ(Listing(scratch.path), std::vector<std::string>{"tiles"});
  EXPECT_EQ(Contents(tiles / "tileset.json"), "new");
}

TEST(FolderSave, AbandonedLeavesNothingBehind) {
  Scratch scratch;
  const fs::path tiles = scratch.path / "tiles";
  FolderSave save{};
  ASSERT_EQ(BeginFolderSave(tiles.string().c_str(), &save).error, 0);
  ASSERT_EQ(WriteFile(&save, "a.json", "1"), 0);
  std::FILE* open = nullptr;
  ASSERT_EQ(BeginFolderFile(&save, "b.json", &open).error, 0);
  std::fputs("half", open);
  // Abandoning takes the place of both finishing calls: the open file is dealt with too, so `open`
  // must not be used afterwards.
  AbandonFolderSave(&save);  // with b.json still open
  EXPECT_EQ(save.backend, nullptr);
  // An empty listing covers both the folder in progress and "tiles", which was never put in place.
  EXPECT_TRUE(Listing(scratch.path).empty());
}

TEST(FolderSave, FailsWhenThePathIsTakenBeforeTheRenameAndLeavesWhatTookIt) {
  Scratch scratch;
  const fs::path tiles = scratch.path / "tiles";
  FolderSave save{};
  ASSERT_EQ(BeginFolderSave(tiles.string().c_str(), &save).error, 0);
  ASSERT_EQ(WriteFile(&save, "a.json", "new"), 0);
  // The path was free when the save began, so the check made there has passed; only
  // FinishFolderSave can notice the folder that appeared since.
  fs::create_directory(tiles);
  std::ofstream(tiles / "theirs.txt") << "theirs";
  EXPECT_NE(FinishFolderSave(&save).error, 0);
  EXPECT_EQ(save.backend, nullptr);
  // The failed finish has also removed the folder in progress and closed the save, so no
  // AbandonFolderSave call follows.
  EXPECT_EQ(Listing(scratch.path), std::vector<std::string>{"tiles"});
  EXPECT_EQ(Listing(tiles), std::vector<std::string>{"theirs.txt"});
  EXPECT_EQ(Contents(tiles / "theirs.txt"), "theirs");
}

}  // namespace
