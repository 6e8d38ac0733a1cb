// The LIM EMS driver behind INT 67h: logical pages of 16 KB owned by handles, seen through
// four page frames at C000h, C400h, C800h and CC00h (physical pages 0 to 3).  A page's
// bytes live in its handle's store, and a frame is a view of the page mapped there (the
// address space's frame views), so a map moves no byte: contents survive any number of
// remaps, and two frames show two pages at once.  A frame left without a page shows the
// bytes it last showed, as the machine's memory does, so those are copied into the
// frame's own memory when its page goes away.  The driver's segment starts with a
// character-device header named "EMMXXXX0", which is how programs find it.
#include "machine/ems.h"

#include <cassert>
#include <cstring>

#include "machine/cpu.h"

namespace machine::ems {

State state;

namespace {

constexpr char DEVICE_NAME[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

bool validHandle(uint16_t h) { return h >= 1 && h < HANDLE_COUNT && state.handles[h].open; }

// The frame shows no page from now on, and keeps the bytes of the one it showed.  Out
// of line: a map rarely needs it.
[[gnu::noinline]] void unmapFrame(int physical) {
  Frame& f = state.frames[physical];
  if (f.handle == 0) return;
  std::memcpy(frameOwnBytes(physical), state.handles[f.handle].page(f.logicalPage), PAGE_BYTES);
  setFrameView(physical, nullptr);
  f = Frame{};
}

// The DOS device header at offset 0: no next driver, a character device with IOCTL, and
// the name at 000Ah.  Nothing calls its strategy or interrupt routines here.
void writeDeviceHeader() {
  uint32_t base = linear(EMS_DRIVER_SEGMENT, 0);
  writeWord(base + 0, 0xFFFF);
  writeWord(base + 2, 0xFFFF);
  writeWord(base + 4, 0xC000);
  writeWord(base + 6, 0x0012);
  writeWord(base + 8, 0x0014);
  std::memcpy(at(EMS_DRIVER_SEGMENT, DEVICE_NAME_OFFSET), DEVICE_NAME, sizeof DEVICE_NAME);
}

// Function 43h.  Unlike strict LIM 4.0 a count of 0 is accepted: the handle owns no page.
[[gnu::noinline]] void allocatePages(Registers& r) {
  uint16_t count = r.bx;
  if (count > state.totalPages) return r.setAh(EMS_MORE_THAN_TOTAL);
  if (count > freePages()) return r.setAh(EMS_MORE_THAN_FREE);
  for (uint16_t h = 1; h < HANDLE_COUNT; ++h) {
    Handle& handle = state.handles[h];
    if (handle.open) continue;
    handle.open = true;
    handle.pageCount = count;
    handle.bytes.assign(size_t(count) * PAGE_BYTES, 0);
    state.pagesInUse = uint16_t(state.pagesInUse + count);
    r.dx = h;
    return r.setAh(EMS_OK);
  }
  r.setAh(EMS_NO_HANDLES);
}

// Frame `physical` shows the handle's page `logical`.  The view is set in place (a page
// is never null), so that the usual map calls nothing.
[[gnu::always_inline]] inline void showPage(Registers& r, int physical, uint16_t h,
                                            uint16_t logical) {
  frameViews[physical] = state.handles[h].page(logical);
  state.frames[physical] = Frame{h, logical};
  r.setAh(EMS_OK);
}

// The same where other frames show that page: they show nothing from now on.  The
// calls a map rarely needs are made out of line, so that the usual map saves nothing.
[[gnu::noinline]] void showTakenPage(Registers& r, int physical, uint16_t h, uint16_t logical) {
  for (int other = 0; other < FRAME_COUNT; ++other) {
    const Frame& f = state.frames[other];
    if (other != physical && f.handle == h && f.logicalPage == logical) unmapFrame(other);
  }
  showPage(r, physical, h, logical);
}

[[gnu::noinline]] void unmapPage(Registers& r, int physical) {
  unmapFrame(physical);
  r.setAh(EMS_OK);
}

// Function 44h: AL physical page, BX logical page (FFFFh unmaps), DX handle.  The
// program maps a page for every chunk of a save-under it copies, so this is the call
// made most; the functions are each out of line so that the dispatch to this one is a
// jump, with nothing saved around it.
[[gnu::noinline]] void mapPage(Registers& r) {
  uint8_t physical = r.al();
  uint16_t h = r.dx;
  if (!validHandle(h)) return r.setAh(EMS_BAD_HANDLE);
  if (physical >= FRAME_COUNT) return r.setAh(EMS_BAD_PHYSICAL_PAGE);
  // BX is read once DX has been checked, not beside it: read together, GCC's vectorizer
  // fetched the two as halves of 32-bit loads, each spanning registers the caller had
  // just stored separately, and such a load waits until those stores are done (a failed
  // store-to-load forwarding), which cost more than the rest of the call.
  uint16_t logical = r.bx;
  if (logical == 0xFFFF) return unmapPage(r, physical);
  Handle& handle = state.handles[h];
  if (logical >= handle.pageCount) return r.setAh(EMS_BAD_LOGICAL_PAGE);

  // A frame shows the page exactly when its view is the page's bytes (a view is a page
  // or the frame's own memory), so the frames are asked by their four pointers.
  uint8_t* const page = handle.page(logical);
  // Mapping the page the frame already shows changes nothing.
  if (frameViews[physical] == page) return r.setAh(EMS_OK);
  // A page is shown in one frame at a time: another frame that showed it shows nothing
  // from now on, with the page's bytes as they stand.  Every user of a frame maps it
  // again before touching it.  That is rare: the frames are looked at first, and left
  // alone unless one shows it.
  bool shownElsewhere = false;
  for (int other = 0; other < FRAME_COUNT; ++other) shownElsewhere |= frameViews[other] == page;
  if (shownElsewhere) [[unlikely]]
    return showTakenPage(r, physical, h, logical);
  showPage(r, physical, h, logical);
}

// Function 45h.  Frames that showed the handle's pages show nothing afterwards; their
// bytes stay as they were, as stale memory does.
[[gnu::noinline]] void deallocatePages(Registers& r) {
  uint16_t h = r.dx;
  if (!validHandle(h)) return r.setAh(EMS_BAD_HANDLE);
  for (int physical = 0; physical < FRAME_COUNT; ++physical)
    if (state.frames[physical].handle == h) unmapFrame(physical);
  Handle& handle = state.handles[h];
  state.pagesInUse = uint16_t(state.pagesInUse - handle.pageCount);
  handle = Handle{};
  r.setAh(EMS_OK);
}

// Function 58h: the mappable physical address array, {segment, physical page} words,
// in increasing segment order.
[[gnu::noinline]] void mappableArray(Registers& r) {
  if (r.al() == 0x01) {
    r.cx = FRAME_COUNT;
    return r.setAh(EMS_OK);
  }
  if (r.al() != 0x00) return r.setAh(EMS_BAD_SUBFUNCTION);
  uint32_t out = linear(r.es, r.di);
  for (int i = 0; i < FRAME_COUNT; ++i) {
    writeWord(out + 4 * uint32_t(i), EMS_FRAME_SEGMENTS[i]);
    writeWord(out + 4 * uint32_t(i) + 2, uint16_t(i));
  }
  r.cx = FRAME_COUNT;
  r.setAh(EMS_OK);
}

void interrupt67(Registers& r) {
  ++state.calls;
  // A map is asked for every chunk of a save-under copied, so it is looked for before
  // the table of the other functions is consulted.
  if (r.ah() == 0x44) [[likely]]
    return mapPage(r);
  switch (r.ah()) {
    case 0x40: r.setAh(EMS_OK); break;  // status
    case 0x41:                          // page frame segment
      r.bx = EMS_FRAME_SEGMENTS[0];
      r.setAh(EMS_OK);
      break;
    case 0x42:  // unallocated and total page counts
      r.bx = freePages();
      r.dx = state.totalPages;
      r.setAh(EMS_OK);
      break;
    case 0x43: return allocatePages(r);
    case 0x45: return deallocatePages(r);
    case 0x46:  // version 4.0
      r.setAl(0x40);
      r.setAh(EMS_OK);
      break;
    case 0x58: return mappableArray(r);
    default: r.setAh(EMS_BAD_FUNCTION); break;
  }
}

}  // namespace

void powerOn(uint16_t pages) {
  // The frames show their own memory again before the pages they showed go.
  for (int physical = 0; physical < FRAME_COUNT; ++physical) setFrameView(physical, nullptr);
  state = State{};
  // No pages, no driver: vector 67h stays 0:0 and there is no device name to find.
  if (pages == 0) return;
  state.installed = true;
  state.totalPages = pages;
  writeDeviceHeader();
  installHandler(EMS_DRIVER_SEGMENT, HANDLER_OFFSET, interrupt67);
  setVector(0x67, EMS_DRIVER_SEGMENT, HANDLER_OFFSET);
}

uint16_t freePages() {
  assert(state.pagesInUse <= state.totalPages);
  return uint16_t(state.totalPages - state.pagesInUse);
}

uint16_t handlesInUse() {
  uint16_t n = 0;
  for (const Handle& h : state.handles)
    if (h.open) ++n;
  return n;
}

}  // namespace machine::ems
