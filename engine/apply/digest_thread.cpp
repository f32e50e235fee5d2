/*
 * Bytes and file parts are gathered into a fixed set of blocks that circulate between caller and
 * worker: the caller fills one, Hand queues it, Work hashes it in queue order and puts it back on
 * the free list. One mutex guards the queue, the free list and the results, and one condition
 * variable serves every wait. While no worker runs, the caller does the hashing itself with the
 * same hash state, so the digest is the same either way. Finish closes a message, and the object
 * can then take the next one.
 */
#include "engine/apply/digest_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/core/exception.h"
#include "platform/file/syscalls.h"

namespace RorEdar {

namespace {
// Large enough that handing a block over costs little against hashing it,
// few enough that the caller runs at most this far ahead of the thread.
constexpr size_t BlockSize = 1024 * 1024;
// One block is with the caller, so at most three are queued or being hashed before Hand has to
// wait.
constexpr int BlockCount = 4;
// How often a caller waiting for the digest is asked whether to go on.
constexpr std::chrono::milliseconds AskInterval(50);
}  // namespace

CDigestThread::CDigestThread() {
    for (int i = 0; i < BlockCount; ++i) {
        auto block = std::make_unique<Block>();
        block->bytes = std::make_unique_for_overwrite<BYTE[]>(BlockSize);
        m_free.push_back(std::move(block));
    }
    m_current = std::move(m_free.back());
    m_free.pop_back();
}

// The flag is set first because HashFilePart looks at it without the lock, so a long part ends
// after the read under way. The thread must be joined before the members it uses are destroyed.
CDigestThread::~CDigestThread() {
    m_abandoned = true;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// For example, 2.5 MiB added to an empty block hands over two full blocks and leaves 0.5 MiB in
// the current one, for later calls or Finish.
void CDigestThread::Add(const void* data, size_t count) {
    const auto* bytes = static_cast<const BYTE*>(data);
    while (count > 0) {
        const size_t room = std::min(count, BlockSize - m_current->used);
        std::memcpy(m_current->bytes.get() + m_current->used, bytes, room);
        m_current->used += room;
        bytes += room;
        count -= room;
        if (m_current->used == BlockSize) Hand(false);
    }
}

BYTE* CDigestThread::Room(size_t count) {
    if (BlockSize - m_current->used < count) Hand(false);
    return m_current->bytes.get() + m_current->used;
}

void CDigestThread::Filled(size_t count) {
    m_current->used += count;
    if (m_current->used == BlockSize) Hand(false);
}

// When the part goes to the thread, fd must stay open until Finish returns, as the reading may
// happen any time before that.
void CDigestThread::AddFilePart(int fd, unsigned long long offset, unsigned long long count, const char* path) {
    if (!m_thread.joinable() && count <= BlockSize) {
        // Small enough to read here, after what is pending, with no thread.
        m_sha.Add(m_current->bytes.get(), m_current->used);
        m_current->used = 0;
        m_current->fd = fd;
        m_current->offset = offset;
        m_current->count = count;
        const int error = HashFilePart(*m_current);
        m_current->fd = -1;
        if (error != 0 && m_readError == 0) {
            m_readError = error;
            m_readPath = path;
        }
        return;
    }
    // A block carries either bytes or a file part: once fd is set, its bytes are not hashed but
    // used as the read buffer. Pending bytes therefore go ahead in a block of their own, which
    // also keeps the message in order.
    if (m_current->used > 0) Hand(false);
    m_current->fd = fd;
    m_current->offset = offset;
    m_current->count = count;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_readPath = path;
    }
    Hand(false);
}

Digest CDigestThread::Finish(const std::function<bool()>& keepWaiting) {
    Hand(true);
    std::unique_lock<std::mutex> hold(m_lock);
    const auto finished = [this] { return m_finished; };
    // The lock is dropped around the call, or the thread could not publish its result meanwhile. A
    // no ends only the asking; the plain wait below still lasts until the digest is there.
    for (bool asking = static_cast<bool>(keepWaiting); asking && !m_changed.wait_for(hold, AskInterval, finished);) {
        hold.unlock();
        asking = keepWaiting();
        hold.lock();
    }
    m_changed.wait(hold, finished);
    // Cleared for the next message, whose Finish would otherwise return this digest at once.
    m_finished = false;
    if (const int error = m_readError) {
        m_readError = 0;
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_readPath.c_str());
    }
    return m_digest;
}

void CDigestThread::Hand(bool last) {
    m_current->last = last;
    // A message of one block is hashed here: a thread would cost more than
    // it saves. So is everything when no thread can start (ulimit -u).
    if (!m_thread.joinable() && (last || !StartThread())) {
        HashHere();
        return;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    m_full.push_back(std::move(m_current));
    m_changed.notify_all();
    // Holds the caller back when the thread is slower, which bounds the memory used; Work wakes it
    // on returning a block.
    m_changed.wait(hold, [this] { return !m_free.empty(); });
    m_current = std::move(m_free.back());
    m_free.pop_back();
    m_current->used = 0;
    m_current->fd = -1;
}

// A refusal is remembered, so later blocks do not try again.
bool CDigestThread::StartThread() {
    if (m_threadRefused) return false;
    try {
        m_thread = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        m_threadRefused = true;
    }
    return !m_threadRefused;
}

void CDigestThread::HashHere() {
    int error = 0;
    if (m_current->fd >= 0) error = HashFilePart(*m_current);
    else m_sha.Add(m_current->bytes.get(), m_current->used);
    m_current->used = 0;
    m_current->fd = -1;
    std::lock_guard<std::mutex> hold(m_lock);
    if (error != 0 && m_readError == 0) m_readError = error;
    if (m_current->last) {
        m_digest = m_sha.Finish();
        m_finished = true;
    }
}

// Reads through the block's own buffer, at most a block at a time, and advances by what was really
// read, so a short read just leads to another.
int CDigestThread::HashFilePart(Block& block) {
    const FileSysCalls& sys = ActiveFileSysCalls();
    while (block.count > 0 && !m_abandoned) {
        const size_t want = static_cast<size_t>(std::min<unsigned long long>(block.count, BlockSize));
        const ssize_t got = sys.pread(block.fd, block.bytes.get(), want, static_cast<off_t>(block.offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;  // the file is shorter: the digest will not match
        m_sha.Add(block.bytes.get(), static_cast<size_t>(got));
        block.offset += static_cast<unsigned long long>(got);
        block.count -= static_cast<unsigned long long>(got);
    }
    return 0;
}

void CDigestThread::Work() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return m_stopping || !m_full.empty(); });
        if (m_stopping) return;
        std::unique_ptr<Block> block = std::move(m_full.front());
        m_full.pop_front();
        // Hashing runs unlocked so that the caller can go on queueing blocks.
        hold.unlock();
        int error = 0;
        if (block->fd >= 0) error = HashFilePart(*block);
        else m_sha.Add(block->bytes.get(), block->used);
        const bool last = block->last;
        Digest digest{};
        if (last) digest = m_sha.Finish();
        hold.lock();
        if (error != 0 && m_readError == 0) m_readError = error;
        if (last) {
            m_digest = digest;
            m_finished = true;
        }
        m_free.push_back(std::move(block));
        m_changed.notify_all();
    }
}

}  // namespace RorEdar
