/*
 * Stands between the files and the rebuilding of the new one. Fill decodes up to 64 operations and
 * copies their literals into a store that the next Fill overwrites, so a batch must be used up
 * first. Literals that found no room stay in the diff, and have to be read from there before Fill
 * is called again, or decoding would start inside them. On the output side, inserted and copied
 * bytes share one buffer of 1 MiB; the sum and the destination lag behind until Flush.
 */
#include "engine/apply/operation_batch.h"

#include <algorithm>
#include <cstring>

#include "engine/format/byte_sum.h"
#include "platform/file/file.h"

namespace RorEdar {
namespace {
// Enough operations that the original's bytes of the first copies have come
// by the time they are taken, few enough to stay in the processor's cache.
constexpr std::size_t BatchOperations = 64;
constexpr std::size_t BatchLiterals = 64 * 1024;
constexpr std::size_t GatheredBytes = 1 << 20;
}  // namespace

COperationBatch::COperationBatch(CFile* diff, CFile* original)
    : m_walker(diff), m_diff(diff), m_original(original), m_literals(BatchLiterals) {
    m_operations.reserve(BatchOperations);
}

bool COperationBatch::Fill() {
    m_operations.clear();
    std::size_t used = 0;
    while (!m_ended && m_operations.size() < BatchOperations) {
        BatchedOperation next;
        if (!m_walker.Next(next.op)) {
            m_ended = true;
            break;
        }
        next.operationByteAt = m_walker.OperationByteAt();
        // The End operation still joins the batch; the next Fill then returns false without
        // reading the stream.
        if (next.op.kind == DiffOperation::End) m_ended = true;
        if (next.op.kind == DiffOperation::Copy) m_original->PrefetchAt(next.op.offset);
        if (next.op.kind == DiffOperation::Insert) {
            // With 60000 of the 65536 bytes used, an insert of 6000 does not fit: the batch closes
            // with it, the stream standing at its first literal.
            if (static_cast<std::size_t>(next.op.length) > BatchLiterals - used) {
                next.literalsHeld = -1;
                m_operations.push_back(next);
                break;
            }
            next.literalsAt = used;
            next.literalsHeld = static_cast<LONG>(m_diff->Read(m_literals.data() + used, next.op.length));
            used += static_cast<std::size_t>(next.literalsHeld);
        }
        m_operations.push_back(next);
    }
    return !m_operations.empty();
}

CGatheredWrites::CGatheredWrites(CFile* destination, DWORD& sum)
    : m_destination(destination), m_sum(sum), m_bytes(GatheredBytes) {}

void CGatheredWrites::Put(const BYTE* bytes, std::size_t count) {
    while (count > 0) {
        if (m_used == m_bytes.size()) Flush();
        // With 1048000 bytes gathered, a Put of 1000 takes 576, flushes, then takes 424.
        const std::size_t take = std::min(count, m_bytes.size() - m_used);
        std::memcpy(m_bytes.data() + m_used, bytes, take);
        m_used += take;
        bytes += take;
        count -= take;
    }
}

LONG CGatheredWrites::CopyFrom(CFile* source, LONG count) {
    LONG copied = 0;
    while (count > 0) {
        if (m_used == m_bytes.size()) Flush();
        const auto want = static_cast<UINT>(std::min<std::size_t>(count, m_bytes.size() - m_used));
        const UINT got = source->Read(m_bytes.data() + m_used, want);
        if (got == 0) break;
        m_used += got;
        count -= static_cast<LONG>(got);
        copied += static_cast<LONG>(got);
    }
    return copied;
}

void CGatheredWrites::Flush() {
    if (m_used == 0) return;
    m_sum = AddByteValues(m_sum, m_bytes.data(), m_used);
    const std::size_t count = m_used;
    // Emptied before the write, so that if Write throws, a later Flush does not sum the same bytes
    // twice.
    m_used = 0;
    m_destination->Write(m_bytes.data(), static_cast<UINT>(count));
}

}  // namespace RorEdar
