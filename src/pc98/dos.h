// The program's C library on MS-DOS, as far as it uses it: formatted output to standard
// output, the non-blocking key-available test and the unechoed read of one byte, memory,
// and exit.  All of it goes through DOS (INT 21h) or the machine's heap.
#pragma once
#include <cstdarg>
#include <cstdint>

// Formatted output to standard output (the format is always the program's own text).
void dosPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dosPuts(const char* text);  // the text and a line break
void dosWrite(const char* bytes, uint16_t length);

bool dosKeyAvailable();   // INT 21h AH=0Bh
uint8_t dosReadKey();     // INT 21h AH=07h: waits, no echo

void* dosAlloc(uint32_t bytes);  // null when memory is exhausted
void dosFree(void* block);

[[noreturn]] void dosExit(int status);
