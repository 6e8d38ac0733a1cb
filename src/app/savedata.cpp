// The save-data editor.  Each level change is written at once, into a freshly read copy
// of the file, so that only the edited unit level entry changes.
#include "app/savedata.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/datafiles.h"
#include "app/dialogs.h"
#include "app/names.h"
#include "app/startup.h"
#include "app/texts.h"
#include "input/menus.h"
#include "pc98/dos.h"
#include "wm/frames.h"
#include "wm/window.h"
#include "app/state.h"

Position& saveFileMenuPosition = appData().saveFileMenuPosition;
Position& unitListPosition = appData().unitListPosition;

namespace {

// A unit in no level has an entry of six FFh bytes, and cannot be given one here.
bool standsInNoLevel(const uint8_t* saveBuffer, int u) { return shownLevel(saveBuffer, u) < 0; }

void changeLevel(uint8_t* saveBuffer, int16_t fileIndex, int u) {
  if (standsInNoLevel(saveBuffer, u)) return;
  if (chooseLevel() == -1) return;
  // The file is read again so that whatever changed on disk since the list was built
  // is kept; only entry u is written over.
  uint8_t* entry = saveBuffer + levelEntryOffset(u);
  uint8_t listed[LEVEL_ENTRY_SIZE], found[LEVEL_ENTRY_SIZE];
  std::memcpy(listed, entry, LEVEL_ENTRY_SIZE);
  int listedLevel = shownLevel(saveBuffer, u);
  if (rereadSaveFile(saveBuffer, fileIndex) != FILE_OK) return;
  std::memcpy(found, entry, LEVEL_ENTRY_SIZE);
  int foundLevel = shownLevel(saveBuffer, u);
  putUnitInLevel(saveBuffer, u, selectedLevel);
  // Another program's change of this entry meanwhile is written over, as the user chose;
  // the person at the host is told.
  if (writeSaveFile(saveBuffer) == FILE_OK && std::memcmp(found, listed, LEVEL_ENTRY_SIZE) != 0 &&
      std::memcmp(found, entry, LEVEL_ENTRY_SIZE) != 0) {
    auto levelText = [](int level) {
      return level < 0 ? std::string("none") : std::to_string(level + 1);
    };
    noteOverwrite(saveHandle, "unit " + std::to_string(u + 1), "its level", levelText(listedLevel),
                  levelText(foundLevel), levelText(selectedLevel));
  }
  closeSaveFile();
}

}  // namespace

void buildUnitLabel(char label[128], const uint8_t* saveBuffer, const uint8_t* unitTable, int u) {
  std::memset(label, 0, 128);
  std::strcpy(label, TEXT_LEVEL_UNKNOWN);
  int level = shownLevel(saveBuffer, u);
  if (level >= 0) std::snprintf(label, 128, TEXT_LEVEL_FORMAT, level + 1);
  std::string name = cutOnCharacter(recordName(unitTable, unitRecordIndex(u, 0)), 18);
  std::strncat(label, name.c_str(), 127 - std::strlen(label));
}

int16_t runUnitLevelList(uint8_t* saveBuffer, int16_t fileIndex) {
  if (readUnitFile(unitData) != FILE_OK) {
    showMessage(TEXT_FILE_NOT_FOUND);
    return 0;
  }
  closeUnitFile();
  char labels[UNIT_COUNT][128];
  const char* items[UNIT_COUNT];
  for (int u = 0; u < UNIT_COUNT; ++u) {
    buildUnitLabel(labels[u], saveBuffer, unitData, u);
    items[u] = labels[u];
  }
  Window* w = createWindow(unitListPosition.x, unitListPosition.y, 22, UNIT_COUNT, 8, 18, 20, 0);
  if (!w) return -1;
  drawTitledFrame(w, TEXT_UNIT_LIST_TITLE, 0, 0, 7, 0);
  int16_t selection = 0;
  for (;;) {
    selection = followMenu(listMenu(w, items, 1, UNIT_COUNT, selection, 0, 3), w, unitListPosition);
    if (selection == MENU_CANCEL) break;
    // The bare screen closes the list; a window beneath is ignored.
    if (selection == MENU_NO_ITEM && windowAtMouse() == nullptr) break;
    if (selection >= 0 && selection < int16_t(UNIT_COUNT)) {
      changeLevel(saveBuffer, fileIndex, selection);
      break;
    }
  }
  closeWindow(w);
  return selection;
}

int16_t runSaveDataEditor() {
  static const char* const items[4] = {TEXT_DATA_1, TEXT_DATA_2, TEXT_DATA_3, TEXT_DATA_4};
  Window* w = createWindow(saveFileMenuPosition.x, saveFileMenuPosition.y, 20, 4, 8, 18, 20, 0);
  if (!w) return -1;
  drawTitledFrame(w, TEXT_SAVE_FILE_TITLE, 0, 0, 7, 0);
  auto* saveBuffer = static_cast<uint8_t*>(dosAlloc(SAVE_BUFFER_SIZE));
  if (!saveBuffer) {
    // Nothing can be edited without it; the machine is given back before the end.
    shutDown();
    dosExit(0);
  }
  std::memset(saveBuffer, 0, SAVE_BUFFER_SIZE);
  int16_t selection = 0;
  for (;;) {
    selection = followMenu(listMenu(w, items, 1, 4, selection, 0, 5), w, saveFileMenuPosition);
    if (selection >= 0 && selection <= 3) {
      if (readSaveFile(saveBuffer, selection) != FILE_OK) {
        showMessage(TEXT_NO_DATA);
        break;
      }
      closeSaveFile();
      runUnitLevelList(saveBuffer, selection);
      continue;
    }
    if (selection == MENU_DRAGGED) continue;
    break;  // a cancel, or the pointer off the chooser
  }
  closeWindow(w);
  dosFree(saveBuffer);
  return selection;
}
