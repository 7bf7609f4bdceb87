// The page scans of both readers (Jet 3 and Jet 4 page geometry) over the
// whole source. With a second thread the Jet 4 scan runs beside the Jet 3 one
// on its own handle of the source; the calling thread alone speaks to the
// caller, so progress and stop questions never cross threads.
#pragma once

namespace jm {

class CMDBFile;
class CRunContext;

// Scans with both readers. secondThread: run the second reader's scan on a
// thread of its own; its file must then be a handle of its own.
// Stopped in the first scan, the second still covers what the first saw,
// so a database of either version found there is kept.
void ScanWithBothReaders(CRunContext& run, CMDBFile& jet3, CMDBFile& jet4, bool secondThread);

}  // namespace jm
