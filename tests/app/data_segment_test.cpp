// The program's data segment: where DOS put it, where each buffer handed to a BIOS or a
// driver lies in it (the BIOS and the traces see these offsets), that each device's answer
// lands in its own buffer and nowhere else, and one load that puts every variable back as
// the initial image has it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/data_segment.h"
#include "app/program.h"
#include "machine/dos/heap.h"
#include "machine/dos/paths.h"
#include "pc98/console.h"
#include "pc98/dos.h"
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
    uint16_t offset;
  };
  const Pc98Data& d = dataSegment().pc98;
  const Case cases[] = {
      {"LIO parameter block", &d.lioParams, 0x0000},
      {"INT C5h handler", &d.returnHandler, 0x0020},
      {"tile", d.lioTile, 0x0040},
      {"saved key table", &d.savedKeyTable, 0x0080},
      {"program key table", &d.programKeyTable, 0x0280},
      {"pattern read", &d.charPattern, 0x0440},
      {"saved user character", &d.savedUserChar, 0x0480},
      {"program user character", &d.userChar, 0x04C0},
      {"output", d.output, 0x0500},
      {"path", d.path, 0x0700},
      {"search answer", d.findArea, 0x0900},
      {"file buffer", d.fileBuffer, 0x0940},
      {"GPAINT2 work area", d.lioWorkArea, 0x1200},
  };
  for (const Case& c : cases) EXPECT_EQ(dsOffset(c.field), c.offset) << c.name;
}

// A buffer of the data segment that a call may change.
struct Buffer {
  const void* at;
  size_t bytes;
};

// Each call that hands a buffer of the data segment to a device, with the buffers the
// device's answer (and the binding's own copy of what it hands over) may change: every
// other byte of the data segment must stay as it was, and the answer must be there.
TEST(DataSegment, EachDevicesAnswerLandsInItsOwnBufferAndNowhereElse) {
  testing_support::powerOn();
  loadProgram();
  std::string dir = testing_support::makeTempDir("data-segment");
  // A name of the longest DOS form, 8.3: the search's answer fills its whole area.
  std::string file = dir + "/UNITDATA.BIN";
  std::string dosFile = machine::dos::dosPath(file);  // as the program names it
  testing_support::writeFile(file, std::vector<uint8_t>(3000, 0x3C));  // longer than a piece
  Pc98Data& d = pc98Data();
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<Buffer> written;
  };
  const Case cases[] = {
      {"INT DCh reads the key table", [&] { readKeyTable(d.savedKeyTable); },
       {{&d.savedKeyTable, sizeof d.savedKeyTable}}},
      {"INT 18h reads a character pattern", [&] { readCharPattern(0x8041, d.charPattern); },
       {{&d.charPattern, sizeof d.charPattern}}},
      {"INT 21h 4Eh finds a file",
       [&] {
         std::string name;
         EXPECT_EQ(dosFindFirst(dosFile.c_str(), name), 0);
         EXPECT_EQ(name, "UNITDATA.BIN");
       },
       {{d.path, sizeof d.path}, {d.findArea, sizeof d.findArea}}},
      {"INT 21h 47h gives the current folder",
       [&] {
         std::string folder;
         EXPECT_EQ(dosCurrentFolder(folder), 0);
       },
       {{d.path, sizeof d.path}}},
      {"INT 21h 3Fh reads a file in pieces",
       [&] {
         uint16_t handle = 0, done = 0;
         ASSERT_EQ(dosOpen(dosFile.c_str(), DOS_READ, handle), 0);
         std::vector<uint8_t> bytes(3000);
         EXPECT_EQ(dosRead(handle, bytes.data(), uint16_t(bytes.size()), done), 0);
         EXPECT_EQ(done, 3000);
         EXPECT_EQ(bytes, std::vector<uint8_t>(3000, 0x3C));
         dosClose(handle);
       },
       {{d.path, sizeof d.path}, {d.fileBuffer, sizeof d.fileBuffer}}},
  };
  const uint8_t* segment = reinterpret_cast<const uint8_t*>(&dataSegment());
  for (const Case& c : cases) {
    // What the device writes must show, a zero included: the whole segment holds a mark
    // it would not leave.  (These calls use no variable of the program's.)
    std::memset(static_cast<void*>(&dataSegment()), 0xA5, sizeof(DataSegment));
    std::vector<uint8_t> before(segment, segment + sizeof(DataSegment));
    c.call();
    std::vector<bool> mayChange(sizeof(DataSegment), false);
    for (const Buffer& b : c.written) {
      size_t from = dsOffset(b.at);
      for (size_t i = from; i < from + b.bytes; ++i) mayChange[i] = true;
    }
    size_t changedElsewhere = 0, changedInside = 0, firstElsewhere = 0;
    for (size_t i = 0; i < sizeof(DataSegment); ++i) {
      if (segment[i] == before[i]) continue;
      if (mayChange[i]) {
        ++changedInside;
      } else if (changedElsewhere++ == 0) {
        firstElsewhere = i;
      }
    }
    EXPECT_EQ(changedElsewhere, 0u) << c.name << ": the first byte changed outside its "
                                    << "buffers is at offset " << firstElsewhere;
    EXPECT_GT(changedInside, 0u) << c.name << ": no answer in its buffers";
  }
  loadProgram();
}

TEST(DataSegment, EachSubsystemsRecordFollowsTheOneBefore) {
  DataSegment& ds = dataSegment();
  EXPECT_EQ(&pc98Data(), &ds.pc98);
  EXPECT_EQ(&inputData(), &ds.input);
  EXPECT_EQ(&wmData(), &ds.wm);
  EXPECT_EQ(&textData(), &ds.text);
  EXPECT_EQ(&appData(), &ds.app);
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
