#pragma once
// The process-wide list of temporary files not yet renamed into place. They
// must not outlive the process: an exit handler removes them (exit() skips the
// destructors of local objects), and so does a fatal signal through RemoveAll,
// which is safe to call from a signal handler.
namespace PendingFiles {

// Enters path; false when the list is full or the path too long.
bool Add(const char* path);
// Enters name in the open folder folderFd, which stays open while listed.
bool Add(int folderFd, const char* name);
// Forgets path or name (it was renamed into place or removed).
void Forget(const char* path);
void Forget(int folderFd, const char* name);
// Removes every file still listed and forgets it. Async-signal-safe.
void RemoveAll();
// Number of files listed.
int Count();

// For a program that ends by a stop signal once its run has stopped: while
// stopAsked answers true, a commit puts nothing in place (replacement_file.h).
void SetStopAsked(bool (*stopAsked)());
bool StopAsked();

}  // namespace PendingFiles
