// Index files for programs that only read.
//
// A reader never writes, so it never rebuilds an index a writer left
// marked (a writer that stopped between its first key and its record,
// dbf_idxfile.h): the trees may then miss keys or name records never
// written. Such an index is read as it will be once rebuilt: its file is
// copied into memory and its tags built again there from the records; the
// file on disk stays as it is, for the next writer to rebuild.
#ifndef STORAGE_DBF_READINDEX_H_
#define STORAGE_DBF_READINDEX_H_

#include <memory>
#include <string>

#include "index/dbf_idxfile.h"
#include "storage/dbf_dbffile.h"

namespace storage {

// The index file `path` of `table` (open read-only), opened to be read.
// A mark under the index's tree lock (so not the short one of a live
// writer, which the lock waits for) was left by a writer that stopped:
// then the index is rebuilt in memory and `rebuilt` set. Throws what
// opening the index throws; EDbfError when the language check refuses the
// file.
std::unique_ptr<idx::TIndexFile> OpenIndexToRead(TDbfFile& table,
                                                 const std::string& path,
                                                 bool& rebuilt);

}  // namespace storage

#endif  // STORAGE_DBF_READINDEX_H_
