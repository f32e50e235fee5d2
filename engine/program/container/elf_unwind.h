#pragma once
// The address fields of the unwind tables: .eh_frame_hdr's search table and
// the start addresses of .eh_frame's entries.
#include "engine/program/container/elf_headers.h"
#include "engine/program/container/field_list.h"

namespace RorEdar::program::elf {

// eh_frame_ptr when pc-relative, and both columns of a datarel sdata4 table.
void FindFrameIndex(const SectionHeader& section, FieldList& fields);
// Of each FDE whose CIE gives pcrel sdata4: pc_begin and the LSDA pointer; of
// each CIE, the personality pointer when it is pc-relative.
void FindFrames(const SectionHeader& section, FieldList& fields);

}  // namespace RorEdar::program::elf
