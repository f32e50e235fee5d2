// The string table: the file dialogs' filters, the proposed new-file name and
// the application title.
#include "platform/core/cstring.h"
#include "wizard/resources/resource.h"

namespace {
const AFX_STRINGINIT strings[] = {
    {IDS_PATCH_FILTER, "Patch Files (*.pat)|*.pat||"},
    {IDS_NEWFILE_FILTER, "New File (*.*)|*.*||"},
    {IDS_NEWFILE_NAME, "gearloft-v2b.exe"},
    {IDS_ORIGINAL_FILTER, "Gearloft 1.1 (gearloft.exe)|gearloft.exe|Original File (*.*)|*.*||"},
    {AFX_IDS_APP_TITLE, "Gearloft Patch Wizard"},
};
}  // namespace
