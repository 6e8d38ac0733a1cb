// The two walk-throughs of the end-to-end tests as headless scripts, each in one place so
// that every test that runs one (on a host folder, in a disk image, against v2ptool)
// runs the very same steps.  The `shot` lines take the pictures kept in tests/e2e/golden.
#pragma once
#include <string>

namespace testing_support {

// Title, main menu, file chooser, FLAG2's unit list; unit 4 to level 2; the file chooser
// again and the unit list with the new label; out through the exit question.
extern const char* const SAVE_EDIT_WALKTHROUGH;

// The character list, unit 4 at level 3 (record 14): attack raised twice, defence
// lowered, range raised, movement lowered, hp raised, by clicks on the marks; saved, and
// out through the exit question.
extern const char* const UNIT_EDIT_WALKTHROUGH;

// The script without its `shot` lines: the same steps, no pictures.
std::string withoutShots(const std::string& script);

}  // namespace testing_support
