// The character parameter editor.  The five working values change only in memory until
// the save question is answered with yes; then those that changed are written into a
// freshly read copy of unit.dat, so only their bytes in the record can change.
#include "app/chareditor.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/datafiles.h"
#include "app/dialogs.h"
#include "app/names.h"
#include "app/texts.h"
#include "input/menus.h"
#include "wm/frames.h"
#include "wm/window.h"
#include "app/state.h"

Position& characterListPosition = appData().characterListPosition;
Position& parameterEditorPosition = appData().parameterEditorPosition;
int16_t& parameterSelection = appData().parameterSelection;
const char* (&unitNames)[UNIT_COUNT] = appData().unitNames;

namespace {

// The list shows copies of the names, each ended within the record's name field, so
// that a name without a 00h byte never runs on into the bytes after it.
char (&nameCopies)[UNIT_COUNT][UnitRecord::NAME_BYTES + 1] = appData().nameCopies;

// The rows, one per value of the rules' table in its order: the value in the record
// with the cap of its increase, and the row's text.
struct Row {
  const UnitField& field;
  const char* format;
};
const Row ROWS[] = {
    {UNIT_FIELDS[0], TEXT_ROW_ATTACK},    // 攻 撃 力
    {UNIT_FIELDS[1], TEXT_ROW_DEFENCE},   // 守 備 力
    {UNIT_FIELDS[2], TEXT_ROW_RANGE},     // 攻撃範囲
    {UNIT_FIELDS[3], TEXT_ROW_MOVEMENT},  // 移 動 力
    {UNIT_FIELDS[4], TEXT_ROW_HP},        // ＨＰ
};
static_assert(std::size(ROWS) == UNIT_FIELD_COUNT);

}  // namespace

// hp is an unsigned 16-bit word in the file; the rules see it as unsigned, so a stored
// 40000 steps down by one rather than falling to 1, and its first increase gives 999.
// The values are held wider than 16 bits so that 65535 + 1 cannot wrap to 0.
int32_t increaseValue(int row, int32_t v) {
  v = (v >= 990 || v < 10) ? v + 1 : v + 10;
  if (v >= ROWS[row].field.cap) v = ROWS[row].field.cap;
  return v;
}

int32_t decreaseValue(int32_t v) {
  v = (v < 20 || v > 990) ? v - 1 : v - 10;
  if (v < UNIT_VALUE_FLOOR) v = UNIT_VALUE_FLOOR;
  return v;
}

int16_t runCharacterList() {
  if (readUnitFile(unitData) != FILE_OK) {
    showMessage(TEXT_NO_UNIT_DATA);
    return 0;
  }
  for (int u = 0; u < UNIT_COUNT; ++u) {
    std::string name = recordName(unitData, unitRecordIndex(u, 0));
    std::memcpy(nameCopies[u], name.c_str(), name.size() + 1);
    unitNames[u] = nameCopies[u];
  }
  closeUnitFile();
  Window* w = createWindow(characterListPosition.x, characterListPosition.y, 18, UNIT_COUNT, 8, 18,
                           20, 0);
  if (!w) return -1;
  drawTitledFrame(w, TEXT_CHARACTER_LIST_TITLE, 0, 0, 7, 0);
  int16_t selection = 0;
  for (;;) {
    selection = followMenu(listMenu(w, unitNames, 1, UNIT_COUNT, selection, 0, 3), w,
                           characterListPosition);
    if (selection == MENU_CANCEL) break;
    if (selection >= 0 && selection < UNIT_COUNT) {
      if (chooseLevel() != -1)
        runParameterEditor(int16_t(unitRecordIndex(selection, selectedLevel)), unitData);
      break;
    }
  }
  closeWindow(w);
  return selection;
}

void runParameterEditor(int16_t r, uint8_t* unitTable) {
  char title[64];
  std::snprintf(title, sizeof title, TEXT_PARAMETER_TITLE_FORMAT, recordName(unitTable, r).c_str());
  uint8_t* record = unitTable + unitRecordOffset(r);
  int32_t values[UNIT_FIELD_COUNT], loaded[UNIT_FIELD_COUNT];
  for (int k = 0; k < UNIT_FIELD_COUNT; ++k)
    values[k] = loaded[k] = fieldValue(record, ROWS[k].field);

  Window* w = createWindow(parameterEditorPosition.x, parameterEditorPosition.y, 32,
                           UNIT_FIELD_COUNT, 8, 18, 20, 0);
  if (!w) return;
  drawTitledFrame(w, title, 0, 0, 6, 0);
  // Two columns of items: choosing a row's text raises its value, choosing the empty
  // item beside it lowers it.
  char rows[UNIT_FIELD_COUNT][60];
  const char* items[2 * UNIT_FIELD_COUNT];
  for (int k = 0; k < UNIT_FIELD_COUNT; ++k) {
    items[k] = rows[k];
    items[UNIT_FIELD_COUNT + k] = "";
  }
  parameterSelection = -1;
  for (;;) {
    for (int k = 0; k < UNIT_FIELD_COUNT; ++k)
      std::snprintf(rows[k], sizeof rows[k], ROWS[k].format, unsigned(values[k]));
    parameterSelection =
        followMenu(gridMenu(w, items, 2, UNIT_FIELD_COUNT, parameterSelection, -1, 1), w,
                   parameterEditorPosition);
    if (parameterSelection >= 0 && parameterSelection < UNIT_FIELD_COUNT) {
      values[parameterSelection] = increaseValue(parameterSelection, values[parameterSelection]);
    } else if (parameterSelection >= UNIT_FIELD_COUNT &&
               parameterSelection < 2 * UNIT_FIELD_COUNT) {
      int k = parameterSelection - UNIT_FIELD_COUNT;
      values[k] = decreaseValue(values[k]);
    } else if (parameterSelection == MENU_CANCEL) {
      break;  // the save question comes next
    }
  }
  if (confirmSave() == 1) {
    // Only the values that this editing changed go into the fresh copy, so a change that
    // another program made meanwhile to another value of the record is kept.  A value
    // raised and lowered back is unchanged, and with nothing changed nothing is written.
    bool changed = false;
    for (int k = 0; k < UNIT_FIELD_COUNT; ++k) changed = changed || values[k] != loaded[k];
    if (changed && rereadUnitFile(unitTable) == FILE_OK) {
      record = unitTable + unitRecordOffset(r);
      int32_t found[UNIT_FIELD_COUNT];
      for (int k = 0; k < UNIT_FIELD_COUNT; ++k) {
        found[k] = fieldValue(record, ROWS[k].field);
        if (values[k] != loaded[k]) setFieldValue(record, ROWS[k].field, values[k]);
      }
      // A value that another program changed meanwhile is still the user's own now, as
      // confirmed; the person at the host is told which change it wrote over.
      if (writeUnitFile(unitTable) == FILE_OK) {
        std::string where = "unit " + std::to_string(r / LEVEL_COUNT + 1) + " level " +
                            std::to_string(r % LEVEL_COUNT + 1);
        for (int k = 0; k < UNIT_FIELD_COUNT; ++k)
          if (values[k] != loaded[k] && found[k] != loaded[k] && found[k] != values[k])
            noteOverwrite(unitHandle, where, ROWS[k].field.word, std::to_string(loaded[k]),
                          std::to_string(found[k]), std::to_string(values[k]));
      }
      closeUnitFile();
    }
  }
  closeWindow(w);
}
