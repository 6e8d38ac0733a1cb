// The program's C library on MS-DOS, as far as it uses it: formatted output to standard
// output, the non-blocking key-available test and the unechoed read of one byte, files,
// the environment, memory, and exit.  All of it goes through DOS (INT 21h) or the
// machine's heap.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

// Formatted output to standard output (the format is always the program's own text).
void dosPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dosPuts(const char* text);  // the text and a line break
void dosWrite(const char* bytes, uint16_t length);
// Standard error (handle 2): a note for the person at the host, never on the screen.
void dosWriteError(const char* bytes, uint16_t length);

bool dosKeyAvailable();   // INT 21h AH=0Bh
uint8_t dosReadKey();     // INT 21h AH=07h: waits, no echo

// Files.  Each call returns 0, or the DOS error code of its failure; paths and bytes go
// to DOS through the data segment's buffers, as the C library's own buffers would.
constexpr uint8_t DOS_READ = 0, DOS_WRITE = 1, DOS_READ_WRITE = 2;  // 3Dh's access codes
constexpr uint16_t DOS_ANY_ENTRY = 0x37;  // 4Eh: read-only, hidden, system, folder, archive
uint16_t dosOpen(const char* path, uint8_t access, uint16_t& handle);           // 3Dh
uint16_t dosClose(uint16_t handle);                                             // 3Eh
uint16_t dosRead(uint16_t handle, void* bytes, uint16_t count, uint16_t& done);  // 3Fh
// 40h.  All or nothing: a write that stops partway (a full disk) is undone by DOS and
// fails; `done` falls short only of a write that failed.
uint16_t dosWriteFile(uint16_t handle, const void* bytes, uint16_t count, uint16_t& done);
uint16_t dosSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position);  // 42h
// 4Eh: the entry that `path` names, with any attributes; `name` as its folder spells it.
uint16_t dosFindFirst(const char* path, std::string& name);
uint16_t dosCurrentFolder(std::string& folder);  // 47h: a full path
// 59h, after a failure the program has reported: DOS passes what it knows of the cause
// (the path and the host's reason) on to standard error, beside the program's message.
void dosReportFailure();

// The program's environment (the C library's getenv): the value of `name` in the block
// DOS gave the program, a pointer into that block; null when the name is not set.
const char* dosGetEnv(const char* name);

void* dosAlloc(uint32_t bytes);  // null when memory is exhausted
void dosFree(void* block);

[[noreturn]] void dosExit(int status);
