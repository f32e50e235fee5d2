// The calculator's members that write patches, each run by the steps of
// this folder.
#include "engine/calculator.h"
#include "engine/compute/compute_steps.h"

// Shares its writer with ComputeBestDiff; the two differ only in the function handed over to find
// the operations.
void DADRorEdarCalculator::ComputeDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header) {
    // Named, so that it lasts until the write returns or throws; an unnamed temporary would end
    // before the work began.
    OperationScope scope(*this);
    RorEdar::WriteClassicPatch(*this, original, newFile, patch, header, &RorEdar::ComputeOperations);
}

void DADRorEdarCalculator::ComputeBestDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header) {
    OperationScope scope(*this);
    RorEdar::WriteClassicPatch(*this, original, newFile, patch, header, &RorEdar::ComputeBestOperations);
}

void DADRorEdarCalculator::ComputeCompactDiff(CFile* original, CFile* newFile, CFile* patch,
                                              DADDiffFileHeader* header) {
    OperationScope scope(*this);
    // No finder is passed here; m_modelsPrograms is a member, so it must be set before the call.
    RorEdar::WriteCompactPatch(*this, original, newFile, patch, header, m_modelsPrograms);
}
