// The page's folder as a drive of the emulated DOS: the files of a folder the user picked
// (a File System Access directory handle), edited in place.  Each open reads the file
// afresh, each write goes straight into the file at its offset, keeping every other byte
// (the browser's writable stream over the existing data), and a failure keeps the host
// reason in the words the host drive uses.  The browser's calls take their time: the
// drive waits for them (Asyncify), so the program's code sees an ordinary drive.  The
// JavaScript half is Module.v2p.drive in web/page.js.
#pragma once
#include <memory>
#include <string>

#include "machine/disk/bytes.h"
#include "machine/dos/dos_files.h"

namespace host::web {

std::unique_ptr<machine::dos::Drive> makePageDrive();

// A disk image of the page's folder, as the image drive's bytes: each read is read from
// the file afresh, each write goes into the file in place.  Null when `name` does not
// open (the reason in `error`).
std::unique_ptr<machine::disk::Bytes> openPageImage(const std::string& name, std::string& error);

}  // namespace host::web
