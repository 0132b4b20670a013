#include "frontend/terminal_keys.h"

#include <cstring>

#if TQ_HAVE_TERMINFO
#include <term.h>
// The terminfo header defines its capabilities as macros; none is used here.
#undef lines
#undef columns
#endif

#if TQ_HAVE_TERMINFO

namespace {

constexpr int kEscape = 27;

// The capabilities of the keys the report knows, with their scan codes.
struct NamedKey {
  const char* capability;
  int scanCode;
};
constexpr NamedKey kNamedKeys[] = {
    {"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75}, {"kcuf1", 77}, {"khome", 71}, {"kend", 79},
    {"kpp", 73},   {"knp", 81},   {"kich1", 82}, {"kdch1", 83}, {"kf1", 59},   {"kf2", 60},
    {"kf3", 61},   {"kf4", 62},   {"kf5", 63},   {"kf6", 64},   {"kf7", 65},   {"kf8", 66},
    {"kf9", 67},   {"kf10", 68},  {"kf11", 133}, {"kf12", 134},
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

}  // namespace

bool CanReadTerminalKeys() { return true; }

std::vector<KeyString> ReadTerminalKeys(const char* terminal) {
  std::vector<KeyString> keys;
  if (terminal == nullptr || *terminal == '\0') return keys;
  int error = 0;
  // With somewhere to put the error, setupterm neither prints nor exits; -1
  // gives it no terminal to ask for its size.
  if (setupterm(terminal, -1, &error) != 0) return keys;  // OK is 0, ERR -1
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
      keys.push_back(KeyString{value, 0});
    }
  }
  del_curterm(cur_term);
  return keys;
}

#else

bool CanReadTerminalKeys() { return false; }

std::vector<KeyString> ReadTerminalKeys(const char*) { return {}; }

#endif
