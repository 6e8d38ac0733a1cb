// The CPU's software interrupt as the program reaches it, like int86x and getvect of its DOS
// compiler's dos.h: the registers go in, the handler's registers come back.  Every binding
// of the program (the LIO and CRT BIOS, the console, DOS, the mouse and EMS drivers) calls
// the machine through here; nothing above src/pc98 names the machine itself.
#pragma once
#include <cstdint>

#include "machine/cpu.h"

using Registers = machine::Registers;
using FarAddress = machine::FarAddress;

// INT n with the registers r, which hold the handler's results afterwards.
inline void int86(uint8_t n, Registers& r) { machine::raiseInterrupt(n, r); }

// Where interrupt vector n points (segment:offset from the table at 0000h).
inline FarAddress getInterruptVector(uint8_t n) { return machine::getVector(n); }
