#pragma once
// What a program that writes files sets up before anything else.

// Descriptors 0 to 2 that were closed are opened on /dev/null, so that no
// file the program opens becomes standard output or error and receives its
// messages; SIGXFSZ is ignored, so that a write past the file size limit
// (ulimit -f) fails with EFBIG and is reported and cleaned up like any
// other write error instead of ending the process.
void PrepareProcessFiles();

// Whether descriptor fd (0 to 2) was closed when PrepareProcessFiles ran:
// what is written there then reaches no one.
bool WasClosedAtStart(int fd);
