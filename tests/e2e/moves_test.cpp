// V2PEDIT_MOVES: the editor shows and writes the same at every width the processor has,
// and a width that is none is refused before anything starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/moves.h"
#include "support/gamefolder.h"
#include "support/support.h"
#include "support/walkthroughs.h"

using namespace testing_support;

namespace {

const char* const NAMES[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};

// The files of the game folder and every picture the walk-through took.
std::vector<std::vector<uint8_t>> outcome(const GameFolder& g) {
  std::vector<std::vector<uint8_t>> files;
  for (const char* name : NAMES) files.push_back(readFile(g.path(name)));
  std::vector<std::string> shots;
  for (const auto& e : std::filesystem::directory_iterator(g.dir))
    if (e.path().extension() == ".png") shots.push_back(e.path().string());
  std::sort(shots.begin(), shots.end());
  for (const std::string& s : shots) files.push_back(readFile(s));
  return files;
}

TEST(Moves, EveryWidthShowsAndWritesWhatThePlainMovesDo) {
  GameFolder plain = makeGameFolder("moves-plain", 43);
  RunResult want = runHeadless(plain.dir, SAVE_EDIT_WALKTHROUGH, {"V2PEDIT_MOVES=plain"});
  ASSERT_EQ(want.status, 0) << want.err;
  const auto wantFiles = outcome(plain);
  ASSERT_GT(wantFiles.size(), std::size(NAMES));  // pictures were taken
  for (const char* width : {"16", "32", "64", "auto"}) {
    SCOPED_TRACE(width);
    machine::Moves moves{};
    ASSERT_TRUE(machine::parseMoves(width, moves));
    if (!machine::movesAvailable(moves)) continue;  // refused: the settings' test shows it
    GameFolder g = makeGameFolder("moves-width", 43);
    RunResult r = runHeadless(g.dir, SAVE_EDIT_WALKTHROUGH, {std::string("V2PEDIT_MOVES=") + width});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out);
    EXPECT_TRUE(outcome(g) == wantFiles);
  }
}

TEST(Moves, AWidthThatIsNoneEndsTheRunWithStatusTwo) {
  GameFolder g = makeGameFolder("moves-bad", 43);
  RunResult r = runEditor(g.dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_MOVES=48"}, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("V2PEDIT_MOVES=48: the moves are auto, plain, 16, 32 or 64"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  for (int f = 0; f < 4; ++f) EXPECT_EQ(readFile(g.path(NAMES[f])), g.flags[f]) << NAMES[f];
  EXPECT_EQ(readFile(g.path("unit.dat")), g.unit);
}

}  // namespace
