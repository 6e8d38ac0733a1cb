// main() of the page: the editor runs again and again, once for each session the page
// starts (at first the demo game folder; then each folder, files or image the user opens,
// or another mouse convention), and tells the page how each run ended.  A session is a
// few lines from the page: the game folder to start in, then the program's arguments
// ("arg VALUE") and settings ("NAME=VALUE", as the environment gives them natively), and
// "drive page" when the files are those of a folder the page holds (host/web_drive.h), or
// "image NAME" for the game folder inside a disk image of that folder, edited in place.
// Settings are checked as natively, and a bad one is reported the same way.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/settings.h"
#include "host/web_drive.h"
#include "host/web_page.h"
#include "machine/console/console.h"
#include "machine/disk/drive.h"
#include "machine/disk/image.h"
#include "machine/dos/dos_files.h"
#include "machine/machine.h"
#include "machine/moves.h"
#include "machine/run.h"

EM_ASYNC_JS(void, v2p_next_session, (char* out, int room), {
  stringToUTF8(await Module.v2p.nextSession(), out, room);
});
EM_JS(void, v2p_session_ended, (int status, int stopped), { Module.v2p.ended(status, stopped); });

namespace {

struct Session {
  std::string folder = "/";
  std::vector<std::string> args;
  std::map<std::string, std::string> settings;
  bool pageDrive = false;  // the files are the page's folder ("drive page")
  std::string image;       // a disk image of the page's folder ("image NAME")
};

Session nextSession() {
  std::vector<char> text(1 << 16);
  v2p_next_session(text.data(), int(text.size()));
  Session s;
  std::istringstream in(text.data());
  std::getline(in, s.folder);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("arg ", 0) == 0) s.args.push_back(line.substr(4));
    else if (line == "drive page") s.pageDrive = true;
    else if (line.rfind("image ", 0) == 0) s.image = line.substr(6);
    else if (size_t eq = line.find('='); eq != std::string::npos && eq > 0)
      s.settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return s;
}

// One run of the editor in the session; its status and whether the page stopped it.
machine::ProgramEnd runSession(const Session& s) {
  if (chdir(s.folder.c_str()) != 0) {
    std::fprintf(stderr, "v2pedit: cannot open the folder %s\n", s.folder.c_str());
    return {2, false};
  }
  host::Settings settings;
  std::string error;
  host::Environment env = [&](const char* name) -> const char* {
    auto it = s.settings.find(name);
    return it == s.settings.end() ? nullptr : it->second.c_str();
  };
  if (!host::readSettings(env, settings, error)) {
    std::fprintf(stderr, "v2pedit: %s\n", error.c_str());
    return {2, false};
  }
  std::vector<std::string> words = {"v2pedit"};
  words.insert(words.end(), s.args.begin(), s.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = int(words.size());
  host::takeMouseFromCommandLine(settings, argc, argv.data());
  // The page keeps no backups: its memory is gone when the page is, and "Open files" works
  // on copies of the user's files anyway.  The moves the setting chose (auto: the 16-byte
  // vectors WebAssembly has).
  settings.machine.backups.on = false;
  machine::setMoves(settings.moves);
  // A disk image in the page's folder, opened in place, as V2PEDIT_DISK opens one.
  if (!s.image.empty()) {
    std::unique_ptr<machine::disk::Bytes> bytes = host::web::openPageImage(s.image, error);
    machine::disk::Location where;
    where.image = s.image;
    auto folder = std::make_shared<machine::disk::ImageFolder>();
    if (bytes) error = folder->open(where, std::move(bytes));
    if (!error.empty()) {
      std::fprintf(stderr, "v2pedit: %s\n", error.c_str());
      return {2, false};
    }
    settings.disk = folder;
  }
  machine::powerOn(settings.machine);
  loadProgram();
  if (settings.disk) machine::dos::mountDrive(machine::disk::makeImageDrive(settings.disk));
  else if (s.pageDrive) machine::dos::mountDrive(host::web::makePageDrive());
  machine::ProgramEnd end = machine::runProgram([&] {
    host::web::start();
    return programMain(argc, argv.data());
  });
  host::web::stop();
  machine::console::endHostLine();
  std::fflush(stdout);
  std::fflush(stderr);
  return end;
}

}  // namespace

int main() {
  machine::dos::setUpHostProcess();
  machine::dos::setFailureReport(
      [](const std::string& line) { std::fprintf(stderr, "v2pedit: %s\n", line.c_str()); });
  for (;;) {
    machine::ProgramEnd end = runSession(nextSession());
    v2p_session_ended(end.status, end.stopped);
  }
}
