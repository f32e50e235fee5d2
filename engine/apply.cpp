/*
 * ApplyDiff throws a generic file exception before it touches any argument.
 */
#include "engine/calculator.h"
#include "platform/core/exception.h"

// Not written yet: refuses.
void DADRorEdarCalculator::ApplyDiff(CFile*, CFile*, CFile*, DADDiffFileHeader*) {
    AfxThrowFileException(CFileException::genericException);
}
