#include "frontend/keyboard/posix/terminal_keys.h"

#include <cstring>

#if TQ_HAVE_TERMINFO

#include <term.h>

namespace {

using namespace key_code;

// The capabilities of the keys the report knows, with their scan codes.
struct NamedKey {
  const char* capability;
  int scanCode;
};
constexpr NamedKey kNamedKeys[] = {
    {"kcuu1", kUp},   {"kcud1", kDown}, {"kcub1", kLeft},   {"kcuf1", kRight},  {"khome", kHome},
    {"kend", kEnd},   {"kpp", kPageUp}, {"knp", kPageDown}, {"kich1", kInsert}, {"kdch1", kDelete},
    {"kf1", kF1},     {"kf2", kF1 + 1}, {"kf3", kF1 + 2},   {"kf4", kF1 + 3},   {"kf5", kF1 + 4},
    {"kf6", kF1 + 5}, {"kf7", kF1 + 6}, {"kf8", kF1 + 7},   {"kf9", kF1 + 8},   {"kf10", kF1 + 9},
    {"kf11", kF11},   {"kf12", kF12},
};

// A capability's string, or null when the terminal has none.
const char* KeyStringOf(const char* capability) {
  // tigetstr takes a non-const name in some versions of the interface.
  char name[16];
  std::strncpy(name, capability, sizeof name - 1);
  name[sizeof name - 1] = '\0';
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0' ? nullptr
                                                                                    : value;
}

bool IsNamedKey(const char* capability) {
  for (const NamedKey& named : kNamedKeys) {
    if (std::strcmp(named.capability, capability) == 0) return true;
  }
  return false;
}

// The key strings of the terminal whose description setupterm has loaded.
std::vector<KeyString> KeysOfLoadedTerminal() {
  std::vector<KeyString> keys;
  for (const NamedKey& named : kNamedKeys) {
    if (const char* value = KeyStringOf(named.capability)) {
      keys.push_back(KeyString{value, named.scanCode});
    }
  }
  // The terminal's other keys (shifted arrows, F13 and up, keypad keys, ...),
  // those that send an escape sequence: Backspace and the mouse's prefix are
  // not keys of their own here.
  for (int i = 0; strnames[i] != nullptr; ++i) {
    const char* capability = strnames[i];
    if (capability[0] != 'k' || IsNamedKey(capability) || std::strcmp(capability, "kbs") == 0 ||
        std::strcmp(capability, "kmous") == 0) {
      continue;
    }
    const char* value = KeyStringOf(capability);
    if (value != nullptr && value[0] == kEscape && value[1] != '\0') {
      keys.push_back(KeyString{value, kUnknown});
    }
  }
  return keys;
}

}  // namespace

bool CanReadTerminalKeys() { return true; }

std::vector<KeyString> ReadTerminalKeys(const char* terminal) {
  if (terminal == nullptr || *terminal == '\0') return {};
  int error = 0;
  // With somewhere to put the error, setupterm neither prints nor exits; -1
  // gives it no terminal to ask for its size. It returns 0 (OK) or -1 (ERR).
  const bool loaded = setupterm(terminal, -1, &error) == 0;
  std::vector<KeyString> keys = loaded ? KeysOfLoadedTerminal() : std::vector<KeyString>{};
  // A description that setupterm turns down (a hardcopy terminal's) is left
  // loaded too.
  if (cur_term != nullptr) del_curterm(cur_term);
  return keys;
}

#else

bool CanReadTerminalKeys() { return false; }

std::vector<KeyString> ReadTerminalKeys(const char*) { return {}; }

#endif
