// The program's data segment: where DOS put it, where each buffer handed to a BIOS or a
// driver lies in it (the BIOS and the traces see these offsets), and one load that puts
// every variable back as the initial image has it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "app/data_segment.h"
#include "app/program.h"
#include "machine/dos/heap.h"
#include "support/support.h"
#include "wm/window.h"

namespace {

TEST(DataSegment, LiesWhereDosLoadsTheProgramBelowItsArena) {
  // Above DOS's 32 KB environment block (from 0100h) and the 256-byte segment prefix.
  EXPECT_EQ(DATA_SEGMENT, 0x0910);
  EXPECT_EQ(MK_FP(DATA_SEGMENT, 0), reinterpret_cast<uint8_t*>(&dataSegment()));
  EXPECT_LE(uint32_t(DATA_SEGMENT) * 16 + sizeof(DataSegment), machine::heap::ARENA_START);
}

TEST(DataSegment, BuffersHandedOverKeepTheirOffsets) {
  struct Case {
    const char* name;
    const void* field;
    size_t bytes;
    uint16_t offset;
  };
  const Pc98Data& d = dataSegment().pc98;
  const Case cases[] = {
      {"LIO parameter block", &d.lioParams, 32, 0x0000},
      {"INT C5h handler", &d.returnHandler, 1, 0x0020},
      {"tile", d.lioTile, 64, 0x0040},
      {"saved key table", &d.savedKeyTable, 386, 0x0080},
      {"program key table", &d.programKeyTable, 386, 0x0280},
      {"pattern read", &d.charPattern, 34, 0x0440},
      {"saved user character", &d.savedUserChar, 34, 0x0480},
      {"program user character", &d.userChar, 34, 0x04C0},
      {"output", d.output, 512, 0x0500},
      {"path", d.path, 512, 0x0700},
      {"search answer", d.findArea, 43, 0x0900},
      {"file buffer", d.fileBuffer, 2048, 0x0940},
      {"GPAINT2 work area", d.lioWorkArea, 0xF8, 0x1200},
  };
  for (const Case& c : cases) EXPECT_EQ(dsOffset(c.field), c.offset) << c.name;
  // Each buffer ends before the next begins.
  for (size_t i = 0; i + 1 < std::size(cases); ++i)
    EXPECT_LE(cases[i].offset + cases[i].bytes, cases[i + 1].offset) << cases[i].name;
}

TEST(DataSegment, EachSubsystemsRecordFollowsTheOneBefore) {
  DataSegment& ds = dataSegment();
  EXPECT_EQ(&pc98Data(), &ds.pc98);
  EXPECT_EQ(&inputData(), &ds.input);
  EXPECT_EQ(&wmData(), &ds.wm);
  EXPECT_EQ(&textData(), &ds.text);
  EXPECT_EQ(&appData(), &ds.app);
  struct Record {
    const void* at;
    size_t bytes;
  };
  const Record records[] = {{&ds.pc98, sizeof ds.pc98}, {&ds.input, sizeof ds.input},
                            {&ds.wm, sizeof ds.wm},     {&ds.text, sizeof ds.text},
                            {&ds.app, sizeof ds.app}};
  for (size_t i = 0; i + 1 < std::size(records); ++i)
    EXPECT_LE(dsOffset(records[i].at) + records[i].bytes, dsOffset(records[i + 1].at)) << i;
  EXPECT_EQ(dsOffset(&ds.input), 0x1300);
}

TEST(DataSegment, OneLoadPutsEveryVariableBack) {
  testing_support::powerOn();
  std::memset(static_cast<void*>(&dataSegment()), 0xA5, sizeof(DataSegment));
  loadProgram();
  const DataSegment& ds = dataSegment();
  EXPECT_EQ(ds.pc98.returnHandler, 0xCF);  // IRET
  EXPECT_EQ(ds.pc98.planeCount, 4);
  EXPECT_EQ(ds.pc98.output[0], 0);
  EXPECT_EQ(ds.pc98.programKeyTable.bytes[320 + 2 * 6], 0x11);  // INS
  EXPECT_EQ(ds.input.hotspotSets, nullptr);
  EXPECT_EQ(ds.input.hoverIndex, -1);
  EXPECT_EQ(ds.wm.windowStackTop, nullptr);
  EXPECT_EQ(ds.wm.screenWindow.next, nullptr);
  EXPECT_EQ(ds.text.currentWindow, &screenWindow);
  EXPECT_EQ(ds.text.pendingLeadByte, 0);
  EXPECT_EQ(ds.app.mainMenuPosition.x, 200);
  EXPECT_EQ(ds.app.mainMenuSelection, -1);
  EXPECT_EQ(ds.app.saveHandle.handle, 0);
  EXPECT_EQ(ds.app.unitData[0], 0);
}

}  // namespace
