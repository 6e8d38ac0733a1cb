// Far pointers: the program reaches the machine's memory as segment:offset, as its
// DOS compiler's MK_FP does.  A far pointer is a plain pointer into the address space.
#pragma once
#include <cstdint>

#include "machine/memory.h"

inline uint8_t* MK_FP(uint16_t segment, uint16_t offset) { return machine::at(segment, offset); }
inline uint16_t FP_SEG(const void* p) { return machine::farAddressOf(p).segment; }
inline uint16_t FP_OFF(const void* p) { return machine::farAddressOf(p).offset; }

// The program's static data segment: one record at DATA_SEGMENT:0000.  The buffers that
// the program hands to a BIOS or a driver through registers are its fields, so each has a
// far address and no two can overlap.
constexpr uint16_t DATA_SEGMENT = machine::DATA_SEGMENT;
struct DataSegment {
  uint8_t lioParams[32];            // 0000h LioParams
  uint8_t returnHandler[32];        // 0020h the program's own INT C5h: one IRET byte
  uint8_t lioTile[64];              // 0040h the tile handed to GLINE / GPAINT2
  uint8_t savedKeyTable[512];       // 0080h savedKeyTable (386 bytes)
  uint8_t keyTableBuffer[448];      // 0280h a key table to install (386 bytes)
  uint8_t charPattern[64];          // 0440h CharPattern for readCharPattern (34 bytes)
  uint8_t savedUserChar[64];        // 0480h savedUserChar (34 bytes)
  uint8_t userCharBuffer[64];       // 04C0h a pattern to define (34 bytes)
  uint8_t outputBuffer[512];        // 0500h standard output
  uint8_t pathBuffer[512];          // 0700h a path for the file functions
  uint8_t findArea[64];             // 0900h the directory search's answer (43 bytes)
  uint8_t fileBuffer[2048];         // 0940h file reads and writes
  uint8_t unused[0x1200 - 0x1140];  // 1140h
  uint8_t lioWorkArea[0xF8];        // 1200h GPAINT2's work area, to 12F7h
  uint8_t unused2[8];               // 12F8h
  // The subsystems' own variables, each a record of its subsystem's header laid out here
  // by loadProgram() from its initial image, as the DOS loader lays out the data segment.
  alignas(16) uint8_t inputData[64];  // 1300h InputData (input/state.h)
  alignas(16) uint8_t pc98Data[16];   // 1340h Pc98Data (pc98/state.h)
  alignas(16) uint8_t wmData[256];    // 1350h WmData (wm/state.h)
  alignas(16) uint8_t textData[4128]; // 1450h TextData (text/state.h)
  alignas(16) uint8_t appData[3584];  // 2470h AppData (app/state.h), to 3270h
};
static_assert(sizeof(DataSegment) == 0x3270, "the fields lie end to end, as listed");

inline DataSegment& dataSegment() {
  return *reinterpret_cast<DataSegment*>(MK_FP(DATA_SEGMENT, 0));
}
// The offset in the data segment of one of its fields, as the program puts it in a register.
inline uint16_t dsOffset(const void* field) {
  return uint16_t(static_cast<const uint8_t*>(field) - MK_FP(DATA_SEGMENT, 0));
}

constexpr uint16_t DS_OUTPUT_BYTES = sizeof(DataSegment::outputBuffer);
constexpr uint16_t DS_PATH_BYTES = sizeof(DataSegment::pathBuffer);
constexpr uint16_t DS_FILE_BYTES = sizeof(DataSegment::fileBuffer);
