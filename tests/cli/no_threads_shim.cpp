// Preloaded into roredar: no thread can start, as under a low ulimit -u.
// The refusals are counted into the file $NO_THREADS_COUNT at exit.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
int g_refused = 0;

struct Report {
    ~Report() {
        const char* path = std::getenv("NO_THREADS_COUNT");
        std::FILE* out = path ? std::fopen(path, "w") : nullptr;
        if (!out) return;
        std::fprintf(out, "%d\n", g_refused);
        std::fclose(out);
    }
} g_report;
}  // namespace

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    ++g_refused;
    return EAGAIN;
}
