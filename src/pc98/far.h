// Far pointers: the program reaches the machine's memory as segment:offset, as its
// DOS compiler's MK_FP does.  A far pointer is a plain pointer into the address space.
#pragma once
#include <cstdint>

#include "machine/memory.h"

inline uint8_t* MK_FP(uint16_t segment, uint16_t offset) { return machine::at(segment, offset); }
inline uint16_t FP_SEG(const void* p) { return machine::farAddressOf(p).segment; }
inline uint16_t FP_OFF(const void* p) { return machine::farAddressOf(p).offset; }

// The program's static data segment.  Buffers that the program hands to a BIOS or a
// driver through registers live here, at fixed offsets, so they have a far address.
constexpr uint16_t DATA_SEGMENT = machine::DATA_SEGMENT;
constexpr uint16_t DS_LIO_PARAMS = 0x0000;        // LioParams (32 bytes); work area 1200h-12F7h
constexpr uint16_t DS_RETURN_HANDLER = 0x0020;    // the program's own INT C5h: one IRET byte
constexpr uint16_t DS_LIO_TILE = 0x0040;          // the tile handed to GLINE / GPAINT2 (64 bytes)
constexpr uint16_t DS_SAVED_KEY_TABLE = 0x0080;   // savedKeyTable (386 bytes)
constexpr uint16_t DS_KEY_TABLE_BUFFER = 0x0280;  // a key table to install (386 bytes)
constexpr uint16_t DS_CHAR_PATTERN = 0x0440;      // CharPattern for readCharPattern (34 bytes)
constexpr uint16_t DS_SAVED_USER_CHAR = 0x0480;   // savedUserChar (34 bytes)
constexpr uint16_t DS_USER_CHAR_BUFFER = 0x04C0;  // a pattern to define (34 bytes)
constexpr uint16_t DS_OUTPUT_BUFFER = 0x0500;     // standard output (512 bytes)
constexpr uint16_t DS_OUTPUT_BYTES = 512;
constexpr uint16_t DS_PATH_BUFFER = 0x0700;       // a path for the file functions (512 bytes)
constexpr uint16_t DS_PATH_BYTES = 512;
constexpr uint16_t DS_FIND_AREA = 0x0900;         // the directory search's answer (43 bytes)
constexpr uint16_t DS_FILE_BUFFER = 0x0940;       // file reads and writes (2048 bytes)
constexpr uint16_t DS_FILE_BYTES = 2048;
constexpr uint16_t DS_LIO_WORK_AREA = 0x1200;     // GPAINT2 work area, to 12F7h
