#pragma once
// The address fields of a PE32+ program's tables, by data directory.
#include "engine/program/container/field_list.h"
#include "engine/program/container/pe_headers.h"

namespace RorEdar::program::pe {

// .pdata's RUNTIME_FUNCTIONs and the handler and chained entries of their
// unwind information.
void FindExceptionTable(const Headers& headers, const Rvas& rvas, FieldList& fields);
// The slot of every DIR64 entry of the base relocation blocks.
void FindBaseRelocations(const Headers& headers, const Rvas& rvas, FieldList& fields);
// The export directory's RVAs, its function and name tables.
void FindExports(const Headers& headers, const Rvas& rvas, FieldList& fields);
// The import descriptors' RVAs and their lookup and address tables.
void FindImports(const Headers& headers, const Rvas& rvas, FieldList& fields);
// The TLS directory's addresses and its callbacks.
void FindThreadStorage(const Headers& headers, const Rvas& rvas, FieldList& fields);

}  // namespace RorEdar::program::pe
