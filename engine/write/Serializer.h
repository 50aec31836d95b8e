// The workbook serializer: the in-memory book to one BIFF5 or BIFF8
// workbook stream.
//
// Globals substream (BIFF8 order):
//   start list (BOF .. BOOKBOOL), FONT, FORMAT, XF, STYLE, palette,
//   USESELFS, BOUNDSHEET x sheets, COUNTRY [+ RECALCID], SUPBOOK ...,
//   EXTERNSHEET [+ CONTINUE], NAME ..., MSODRAWINGGROUP, SST [+ CONTINUE],
//   EXTSST, future records, EOF
// BIFF5: start list with the names list right after FNGROUPCOUNT, FONT,
//   FORMAT, XF, STYLE, palette, BOUNDSHEET x sheets, EOF.
// Each sheet substream:
//   BOF, INDEX, ... DIMENSIONS (start list), kept list, cell area: per block
//   of up to 32 rows the ROW records, the cell records of those rows and a
//   DBCELL; drawing list, note list, end list (template records, WINDOW2,
//   PANE, SELECTION, MERGECELLS, PHONETIC, DV list, CODENAME, GCW,
//   STANDARDWIDTH, SCL, EOF).
//
// Every offset (BOUNDSHEET -> BOF, INDEX -> DBCELL, EXTSST -> SST) is
// computed from the byte totals of the lists before the first byte is
// written; the stream is then written front to back once, and its length
// and every sheet's start are checked against the computed values.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/CFCB.h"

namespace LedrixR {

// Builds the close-time records and writes the book's workbook stream into
// its file object (not yet saved).  0; -1 the active sheet is hidden and no
// sheet is visible; -5 the stream could not be written.
int SerializeBook(CFCB& book);

// The cell index of one sheet (ROW and DBCELL lists, INDEX data, DIMENSIONS
// values and the start list), with INDEX offsets relative to the start of
// the cell area.  0, or -1.
int SetIndex(CFCB& book, CSCB& sheet);

// Records appended to the end list at close: WINDOW2 .. EOF.
int BuildSheetEnd(CFCB& book, CSCB& sheet, bool bActive);

}  // namespace LedrixR
