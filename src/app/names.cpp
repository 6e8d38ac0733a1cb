// Unit names as the lists and titles show them.
#include "app/names.h"

#include "app/datafiles.h"
#include "text/shiftjis.h"

std::string cutOnCharacter(const std::string& text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    size_t step = isShiftJisLeadByte(uint8_t(text[end])) ? 2 : 1;
    // A lead byte that ends the text is dropped too, as its step of 2 overshoots.
    if (end + step > text.size() || end + step > maxBytes) break;
    end += step;
  }
  return text.substr(0, end);
}

std::string recordName(const unsigned char* unitTable, int record) {
  // The name is already within NAME_BYTES; this drops a lead byte left alone at its end.
  return cutOnCharacter(unitRecordName(unitTable + unitRecordOffset(record)),
                        UnitRecord::NAME_BYTES);
}
