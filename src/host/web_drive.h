// The page's folder as a drive of the emulated DOS: the files of a folder the user picked
// (a File System Access directory handle), edited in place.  Each open reads the file
// afresh, each write goes straight into the file at its offset, keeping every other byte
// (the browser's writable stream over the existing data), and a failure keeps the host
// reason in the words the host drive uses.  The browser's calls take their time: the
// drive waits for them (Asyncify), so the program's code sees an ordinary drive.  The
// JavaScript half is Module.v2p.drive in web/page.js.
#pragma once
#include <memory>

#include "machine/dos_files.h"

namespace host::web {

std::unique_ptr<machine::dos::Drive> makePageDrive();

}  // namespace host::web
