// Terminal descriptions from the system's terminfo database.
#include "frontend/keyboard/posix/terminal_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frontend/keyboard/terminal_decoder.h"

namespace {

// Every terminal the database describes: a file per name, under a directory
// named after the name's first character (or its code in hex).
std::set<std::string> TerminalNames() {
  std::set<std::string> names;
  for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      if (!entry.is_directory()) names.insert(entry.path().filename().string());
    }
  }
  return names;
}

// Decodes `bytes` as the keyboard does: when they may be the start of a longer
// key, it waits for more, and nothing more comes.
std::size_t DecodeAlone(const std::string& bytes, const std::vector<KeyString>& keyStrings,
                        KeyCodes* key) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t span = DecodeKey(data, bytes.size(), true, keyStrings, key);
  return span != 0 ? span : DecodeKey(data, bytes.size(), false, keyStrings, key);
}

TEST(TerminalKeys, EveryKeyStringOfEveryTerminalCountsAsOneSpecialKey) {
  if (!CanReadTerminalKeys()) GTEST_SKIP() << "built without the terminfo library";
  const std::set<std::string> names = TerminalNames();
  ASSERT_FALSE(names.empty()) << "no terminfo database";
  std::size_t terminals = 0, tried = 0, oneKey = 0, oneKeyByGrammarAlone = 0;
  for (const std::string& name : names) {
    const std::vector<KeyString> keys = ReadTerminalKeys(name.c_str());
    terminals += keys.empty() ? 0 : 1;
    for (const KeyString& keyString : keys) {
      KeyCodes key{-2, -2};
      const std::size_t span = DecodeAlone(keyString.bytes, keys, &key);
      const bool isOneSpecialKey =
          span == keyString.bytes.size() && key.first == 0 && key.second >= 0;
      EXPECT_TRUE(isOneSpecialKey) << name << ": " << testing::PrintToString(keyString.bytes);
      if (keyString.scanCode == 0) continue;  // the figures count the report's own keys
      ++tried;
      oneKey += isOneSpecialKey ? 1 : 0;
      KeyCodes byGrammar{-2, -2};
      oneKeyByGrammarAlone +=
          DecodeAlone(keyString.bytes, {}, &byGrammar) == keyString.bytes.size() &&
                  byGrammar.first == 0
              ? 1
              : 0;
    }
  }
  std::printf(
      "%zu terminal descriptions with keys; of their %zu arrow, Home, End, Page, Insert, "
      "Delete and F1-F12 strings, %zu count as one special key (%zu by the generic "
      "grammar alone)\n",
      terminals, tried, oneKey, oneKeyByGrammarAlone);
  EXPECT_EQ(oneKey, tried);
}

TEST(TerminalKeys, ThoseOfAKnownTerminalComeWithTheirScanCodes) {
  if (!CanReadTerminalKeys()) GTEST_SKIP() << "built without the terminfo library";
  // The ADM-3A's cursor keys are control characters, which only its
  // description tells from the characters they are elsewhere.
  const std::vector<KeyString> keys = ReadTerminalKeys("adm3a");
  if (keys.empty()) GTEST_SKIP() << "no adm3a in this terminfo database (Debian: ncurses-term)";
  const std::vector<KeyString> expected = {{"\x0b", 72}, {"\n", 80}, {"\b", 75}, {"\x0c", 77}};
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].bytes, expected[i].bytes) << i;
    EXPECT_EQ(keys[i].scanCode, expected[i].scanCode) << i;
  }
}

TEST(TerminalKeys, NoneForAMissingOrUnknownTerminal) {
  for (const char* name : {static_cast<const char*>(nullptr), "", "no-such-terminal", "../xterm"}) {
    EXPECT_TRUE(ReadTerminalKeys(name).empty()) << (name != nullptr ? name : "null");
  }
}

}  // namespace
