#include "engine/format/engine_reporting.h"

#include "engine/format/format.h"
#include "engine/format/messages.h"
#include "platform/core/cstring.h"
#include "platform/file/file.h"

namespace RorEdar {

bool RefuseTooLarge(CEngineReporting& engine, CFile* input) {
    // A stream of the file layer knows its 64-bit length; another one only its own.
    const unsigned long long length = input->IsOpen() ? input->GetLength64() : input->GetLength();
    if (length <= static_cast<unsigned long long>(MaxFileLength)) return false;
    engine.Report(FailureKind::Refused, CString(MsgTooLarge) + input->GetFilePath());
    return true;
}

}  // namespace RorEdar
