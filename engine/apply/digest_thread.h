#pragma once
// SHA-256 on a thread of its own, so that applying a sealed patch does not
// wait for the hash: bytes given to it are copied into blocks that the thread
// hashes in order while the caller reads and writes on; a part of an open
// file the thread reads itself. The thread starts with the second block: a
// message of one block is hashed by the caller, and so is every message when
// the system refuses the thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/format/seal.h"

namespace RorEdar {

class CDigestThread {
public:
    CDigestThread();
    ~CDigestThread();  // drops what is not yet hashed
    CDigestThread(const CDigestThread&) = delete;
    CDigestThread& operator=(const CDigestThread&) = delete;

    void Add(const void* data, size_t count);
    // Room for at least count bytes (at most a block), to be filled in place
    // and then handed over with Filled: a copy saved.
    BYTE* Room(size_t count);
    void Filled(size_t count);
    // Hashes count bytes of the open file fd from offset on, read by the
    // thread with the file layer's pread; path names the file in an error.
    void AddFilePart(int fd, unsigned long long offset, unsigned long long count, const char* path);
    // Waits until everything given is hashed; the digest of it all. Then
    // ready for a new message. A failed read of AddFilePart is thrown here.
    // A wait that lasts is broken at intervals to ask keepWaiting, until it
    // says no (a stop asked).
    Digest Finish(const std::function<bool()>& keepWaiting = {});

private:
    struct Block {
        std::unique_ptr<BYTE[]> bytes;  // left unset: pages cost only once written
        size_t used = 0;
        bool last = false;  // the message ends with it
        // A part of a file to read in place of the bytes.
        int fd = -1;
        unsigned long long offset = 0;
        unsigned long long count = 0;
    };
    void Hand(bool last);  // hands the current block to the thread
    bool StartThread();    // false when the system starts none
    void HashHere();       // hashes the current block on the caller's thread
    void Work();
    // The thread's reading of a file part; the error number, or 0.
    int HashFilePart(Block& block);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Block>> m_full;  // for the thread, in order
    std::vector<std::unique_ptr<Block>> m_free;
    std::unique_ptr<Block> m_current;  // being filled by the caller
    CSha256 m_sha;                     // the thread's once it runs
    Digest m_digest{};
    bool m_finished = false;  // m_digest holds the message's digest
    int m_readError = 0;      // of the message's file parts
    std::string m_readPath;
    bool m_stopping = false;
    std::atomic<bool> m_abandoned{false};  // a file part being read is left unfinished
    bool m_threadRefused = false;          // the caller hashes all
    std::thread m_thread;
};

}  // namespace RorEdar
