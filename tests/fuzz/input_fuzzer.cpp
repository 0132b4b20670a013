// Fuzzes the program's input path: arbitrary bytes as the text typed at the two
// prompts, through reading and the size rules, and for accepted sizes up to
// 256 x 256 through the grid, the tree build and the report.
//
// It checks that every rejected value is answered by exactly one message before
// the question is asked again, that input ending early is said, and that every
// accepted size builds a valid tree and a five-block report. A hang is caught
// by libFuzzer's -timeout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "frontend/run/size_dialogue.h"
#include "quadtree/tree_validate.h"
#include "report_text/tree_report.h"
#include "support/text.h"
#include "support/tree_check.h"

namespace {

constexpr std::uint32_t kLargestBuilt = 256;

[[noreturn]] void Fail(const char* what, const std::string& transcript) {
  std::fprintf(stderr, "%s\n--- transcript ---\n%s\n", what, transcript.c_str());
  std::abort();
}

// The dialogue as events: W and H for the prompts, M for a message line, N for
// a note on the whole number taken for an accepted value.
std::string Events(const std::string& transcript) {
  std::string events;
  std::size_t at = 0;
  while (at < transcript.size()) {
    for (const auto& [text, event] : {std::pair<std::string, char>{"Enter Grid Width: ", 'W'},
                                      {"\nEnter Grid Height: ", 'H'}}) {
      if (transcript.compare(at, text.size(), text) == 0) {
        events += event;
        at += text.size();
        goto next;
      }
    }
    {
      const std::size_t end = transcript.find('\n', at + 1);
      if (end == std::string::npos) Fail("a message does not end its line", transcript);
      const bool note = transcript.substr(at, end - at).find(" is taken as ") != std::string::npos;
      events += note ? 'N' : 'M';
      at = end + 1;
    }
  next:;
  }
  return events;
}

void CheckDialogue(bool accepted, const std::string& transcript) {
  const std::string events = Events(transcript);
  // A question asked again must follow a message, and so must the width asked
  // again after a height (the pair was refused).
  for (const char* repeat : {"WW", "HH", "HW", "MM"}) {
    if (events.find(repeat) != std::string::npos)
      Fail("a value was refused without one message", transcript);
  }
  if (events.empty() || events[0] != 'W')
    Fail("the dialogue does not start with the width", transcript);
  // Notes on the values taken, one for the width and one for the height at
  // most, only after both are accepted.
  const std::size_t notes = events.size() - 1 - events.find_last_not_of('N');
  if (events.find('N') < events.size() - notes || notes > 2 || (notes > 0 && !accepted))
    Fail("a note on a value taken stands where none belongs", transcript);
  // The last value asked for is the height, or the width asked again with the
  // height kept.
  if (accepted && events[events.size() - 1 - notes] == 'M')
    Fail("an accepted size was followed by a message", transcript);
  if (!accepted && transcript.find("Input ended before a") == std::string::npos) {
    Fail("the end of input was not said", transcript);
  }
}

void CheckBuild(const GridSize& size, const std::string& transcript) {
  const std::uint32_t nodeCount = BuildTestTree(size);
  const TreeView tree = BuiltTree(nodeCount, size, nullptr);
  const std::string fault = ValidateTree(tree, nextNodeId);
  if (!fault.empty()) Fail(fault.c_str(), transcript);
  std::ostringstream report;
  PrintTreeReport(report, tree, KeyWait{[](void*, int) {}, nullptr});
  if (CountOf(report.str(), "--------->") != 10 ||
      report.str().rfind("Root Node ID: 0\n", 0) != 0) {
    Fail("the report is not five blocks", report.str());
  }
  ReleaseTestTree();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  // One stream for prompts and messages keeps their order.
  std::ostringstream dialogue;
  GridSize gridSize{};
  const bool accepted =
      ReadGridSize(in, dialogue, dialogue, &gridSize) == SizeDialogueEnd::kAccepted;
  CheckDialogue(accepted, dialogue.str());
  if (accepted && gridSize.cols - 1 <= kLargestBuilt && gridSize.rows - 1 <= kLargestBuilt) {
    CheckBuild(gridSize, dialogue.str());
  }
  return 0;
}
