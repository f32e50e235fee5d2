/*
 * Keeps the latest operation back until one that cannot extend it arrives or Finish is called.
 */
#include "engine/compute/best/classic_writer.h"

namespace RorEdar {

void CClassicWriter::Add(const Operation& operation) {
    if (operation.length == 0) return;
    if (m_held.length > 0) {
        // A copy of 10 bytes from 100 is extended by one from 110.
        const bool joins =
            operation.IsCopy() ? m_held.IsCopy() && m_held.from + m_held.length == operation.from : !m_held.IsCopy();
        if (joins) {
            m_held.length += operation.length;
            return;
        }
        m_encoder.Add(m_held);
    }
    m_held = operation;
}

void CClassicWriter::Finish() {
    if (m_held.length > 0) m_encoder.Add(m_held);
    m_held = {};
    m_encoder.Finish();
}

}  // namespace RorEdar
