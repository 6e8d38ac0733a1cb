// Where each subsystem's record lies: its field of the data segment's record.
#include "app/data_segment.h"

DataSegment& dataSegment() { return *reinterpret_cast<DataSegment*>(MK_FP(DATA_SEGMENT, 0)); }

Pc98Data& pc98Data() { return dataSegment().pc98; }
InputData& inputData() { return dataSegment().input; }
WmData& wmData() { return dataSegment().wm; }
TextData& textData() { return dataSegment().text; }
AppData& appData() { return dataSegment().app; }
