// The program's entry, as the DOS loader starts it, and what a front end asks of the
// program's knowledge of its files for its own messages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

int programMain(int argc, char** argv);

// Lays out the program's variables in its data segment from their initial image, as the
// DOS loader does before each start; the machine must be powered on.
void loadProgram();

// The program's words for a write into the game file at `path` (its last part, after
// '/' or '\\', FLAG0-FLAG3 or unit.dat, letter case aside) that went over another
// program's change made between a read and that write: the bytes from `offset` on as
// read, as the write found them and as it wrote them (equal lengths).  One line per value
// or level entry written over ("unit 5 level 2: another program changed attack from 50
// to 7 meanwhile; 70 written"); bytes of no value the editor knows (or of another file)
// are named as bytes.
std::vector<std::string> overwrittenValues(const std::string& path, uint32_t offset,
                                           const std::vector<uint8_t>& read,
                                           const std::vector<uint8_t>& found,
                                           const std::vector<uint8_t>& written);

