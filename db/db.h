// The generic dataset framework, in one include.
//
//   db_types.h   TFieldType, EDatabaseError, EAbort, TSet
//   db_str.h     the framework's message texts
//   variant.h    TVariant: search keys and field values
//   blob.h       blob streams (TBlobStream, TMemoryBlobStream)
//   fields.h     TFieldDefs and the field classes (value buffer formats)
//   dataset.h    TDataSet: states, navigation, editing, events, and the
//                contract a storage dataset implements (read it first)
//   datasource.h TDataSource, TDataLink, TFieldDataLink for controls
//
// No Qt and no operating-system calls live here; texts and dates convert
// through platform/sysutils.h with the workstation's formats.
#ifndef DB_DB_H_
#define DB_DB_H_

#include "db/blob.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/db_str.h"
#include "db/db_types.h"
#include "db/fields.h"
#include "db/variant.h"

#endif  // DB_DB_H_
