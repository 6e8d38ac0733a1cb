// The game folder inside a disk image as a drive of the emulated DOS: mounted in place of
// the host's file system, it holds the folder's files and nothing else.  Its current
// folder is the image's description ("game.hdi::\GAMES\V2"); a path names a file of the
// drive only when its folder part is that (or absent), so the program's search along
// PATH, a host matter, finds nothing inside the image.  The DOS's lock of a file is the
// image file's lock, shared by every open file of the image.
#pragma once
#include <memory>
#include <string>

#include "machine/disk/image.h"
#include "machine/dos/dos_files.h"

namespace machine::disk {

// Parses `location` (IMAGE[@N][#N][::FOLDER]) and opens the image's game folder; "" or
// the message for the user.
std::string openGameFolder(const std::string& location, std::shared_ptr<ImageFolder>& out);

std::unique_ptr<dos::Drive> makeImageDrive(std::shared_ptr<ImageFolder> folder);

}  // namespace machine::disk
