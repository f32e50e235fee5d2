/* libgearloft: makes, applies, checks and describes Gearloft patch files.
 *
 * Every call works on a session (one handle per thread at a time; separate
 * sessions may run on separate threads at once) and returns a status. Nothing
 * is written to a destination unless the whole run succeeded: a wrong
 * original or a damaged patch never gives GEARLOFT_OK, and the destination
 * then stays as it was. The library prints nothing, installs no signal
 * handler and never ends the process.
 *
 * Process-wide state: a pool of worker threads, kept between runs and shared
 * by all sessions; and a list of temporary files not yet renamed into place,
 * which an exit handler (installed at the first use) removes should the
 * process end before a run does. Both are safe to use from several threads.
 */
#ifndef GEARLOFT_GEARLOFT_H
#define GEARLOFT_GEARLOFT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GEARLOFT_VERSION_MAJOR 1
#define GEARLOFT_VERSION_MINOR 0
#define GEARLOFT_VERSION_PATCH 0
#define GEARLOFT_VERSION_STRING "1.0.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH */
#define GEARLOFT_VERSION_NUMBER (GEARLOFT_VERSION_MAJOR * 10000 + GEARLOFT_VERSION_MINOR * 100 + GEARLOFT_VERSION_PATCH)

#if defined(__GNUC__)
#define GEARLOFT_API __attribute__((visibility("default")))
#else
#define GEARLOFT_API
#endif

/* C++ sees the enumerations with int beneath them, so that any value a C
 * caller passes is one the library may look at and refuse. */
#ifdef __cplusplus
#define GEARLOFT_ENUM_BASE : int
#else
#define GEARLOFT_ENUM_BASE
#endif

/* The version of the library in use, which may be newer than the header's. */
GEARLOFT_API unsigned gearloft_version_number(void);
GEARLOFT_API const char* gearloft_version_string(void);

typedef enum gearloft_status GEARLOFT_ENUM_BASE {
    GEARLOFT_OK = 0,
    GEARLOFT_E_WRONG_ORIGINAL = 1, /* the original is not the file the patch was made from */
    GEARLOFT_E_DAMAGED = 2,        /* the patch's own bytes are wrong */
    GEARLOFT_E_NOT_A_PATCH = 3,    /* another signature, or no patch at all */
    GEARLOFT_E_IO = 4,             /* a file cannot be read or written: see gearloft_os_error */
    GEARLOFT_E_NO_ROOM = 5,        /* the destination cannot hold the file */
    GEARLOFT_E_NO_MEMORY = 6,
    GEARLOFT_E_CANCELLED = 7,    /* the progress callback asked to stop */
    GEARLOFT_E_REFUSED = 8,      /* too large, the same file twice, no seal where one is required */
    GEARLOFT_E_VERIFICATION = 9, /* a patch just made does not rebuild its new file */
    GEARLOFT_E_BAD_ARGUMENT = 10
} gearloft_status;

/* A short English description of status; never NULL. */
GEARLOFT_API const char* gearloft_strerror(gearloft_status status);

typedef enum gearloft_phase GEARLOFT_ENUM_BASE {
    GEARLOFT_PHASE_NONE = 0,
    GEARLOFT_PHASE_PASS1, /* making a classic patch: "Pass 1 of 3:" ... */
    GEARLOFT_PHASE_PASS2,
    GEARLOFT_PHASE_PASS3,
    GEARLOFT_PHASE_BEST_SORTING, /* the best form: "Pass 1 of 2:", "Pass 2 of 2:" */
    GEARLOFT_PHASE_BEST_MATCHING,
    GEARLOFT_PHASE_COMPACT_SORTING, /* the compact form: "Sorting:", "Matching:" */
    GEARLOFT_PHASE_COMPACT_MATCHING,
    GEARLOFT_PHASE_CHECKING, /* applying (and verifying): "Checking:", "Apply diff:" */
    GEARLOFT_PHASE_APPLYING,
    GEARLOFT_PHASE_COMPACT_COMPRESSING /* the compact form, last: "Compressing:" */
} gearloft_phase;

typedef enum gearloft_form GEARLOFT_ENUM_BASE {
    GEARLOFT_FORM_CLASSIC = 0, /* fast to make */
    GEARLOFT_FORM_BEST = 1,    /* a smaller patch of the same format, in more time and memory */
    GEARLOFT_FORM_COMPACT = 2  /* a compressed body: smaller still */
} gearloft_form;

/* Called as work goes on: done of total units of phase. A return other than
 * 0 cancels the run, which then returns GEARLOFT_E_CANCELLED. */
typedef int (*gearloft_progress_fn)(void* user, gearloft_phase phase, uint64_t done, uint64_t total);

/* The number of threads any run may use, process-wide: 0 (the default) for
 * one per processor. Runs under way keep the threads they have. A patch is
 * the same bytes whatever the number. */
GEARLOFT_API void gearloft_set_threads(unsigned count);

/* ---- Streams: where a run reads and writes. Each is used by one run at a
 * time and may be used again by a later run. NULL when out of memory. */
typedef struct gearloft_stream gearloft_stream;

/* Opened when a run starts. */
GEARLOFT_API gearloft_stream* gearloft_input_file(const char* path);
/* A regular file is read from its start; a pipe or socket is read to its
 * end first. The descriptor stays the caller's and open. */
GEARLOFT_API gearloft_stream* gearloft_input_fd(int fd);
/* data must stay valid while a run uses the stream. */
GEARLOFT_API gearloft_stream* gearloft_input_memory(const void* data, size_t size);

/* Made beside path and renamed over it only once the run has succeeded. */
GEARLOFT_API gearloft_stream* gearloft_output_file(const char* path);
/* Written only once the run has succeeded (held back until then). */
GEARLOFT_API gearloft_stream* gearloft_output_fd(int fd);
/* Held by the stream once the run has succeeded: see gearloft_output_data. */
GEARLOFT_API gearloft_stream* gearloft_output_memory(void);
/* The bytes of the latest successful run into an output_memory stream, valid
 * until the stream is used again or freed; NULL with *size 0 when none. */
GEARLOFT_API const void* gearloft_output_data(const gearloft_stream* stream, size_t* size);

GEARLOFT_API void gearloft_stream_free(gearloft_stream* stream);

/* ---- Sessions. */
typedef struct gearloft_session gearloft_session;

/* NULL when out of memory. */
GEARLOFT_API gearloft_session* gearloft_session_new(void);
GEARLOFT_API void gearloft_session_free(gearloft_session* session);

/* fn NULL: no progress, no cancelling. */
GEARLOFT_API void gearloft_set_progress(gearloft_session* session, gearloft_progress_fn fn, void* user);
/* The signature patches carry and must carry; NULL: "RorEdar0001". At most
 * 255 bytes, not empty. */
GEARLOFT_API gearloft_status gearloft_set_signature(gearloft_session* session, const char* signature);
/* Non-zero: applying and checking refuse a patch without a seal. */
GEARLOFT_API void gearloft_set_require_seal(gearloft_session* session, int required);
/* The engine's own text for the latest run's first failure, "" when none;
 * valid until the session's next run. */
GEARLOFT_API const char* gearloft_message(const gearloft_session* session);
/* The system's error number behind the latest run's failure, 0 when none. */
GEARLOFT_API int gearloft_os_error(const gearloft_session* session);

/* Flags of gearloft_make. */
#define GEARLOFT_NO_SEAL 1u   /* the engine's bytes alone, without the SHA-256 seal */
#define GEARLOFT_NO_VERIFY 2u /* do not apply the new patch to original before it is committed */

/* Makes the patch that turns original into new_file; sealed, and checked by
 * applying it, unless flags say otherwise. */
GEARLOFT_API gearloft_status gearloft_make(gearloft_session* session, gearloft_stream* original,
                                           gearloft_stream* new_file, gearloft_stream* patch, gearloft_form form,
                                           unsigned flags);
/* Applies patch to original, writing new_file. */
GEARLOFT_API gearloft_status gearloft_apply(gearloft_session* session, gearloft_stream* original,
                                            gearloft_stream* patch, gearloft_stream* new_file);
/* Everything gearloft_apply does, writing nothing. */
GEARLOFT_API gearloft_status gearloft_check(gearloft_session* session, gearloft_stream* original,
                                            gearloft_stream* patch);
/* Applies patch to the file at path and puts the new file in its place,
 * keeping its permission bits, only once every check has passed: the new file
 * is written unnamed beside it first. */
GEARLOFT_API gearloft_status gearloft_apply_in_place(gearloft_session* session, const char* path,
                                                     gearloft_stream* patch);

/* What a patch holds, read to its end without an original. */
typedef struct gearloft_info {
    int totals_complete; /* the four totals below are all in the patch */
    uint32_t original_length;
    uint32_t original_byte_sum;
    uint32_t new_length;
    uint32_t new_byte_sum;
    int compact; /* a compact body in place of the classic operations */
    int sealed;  /* carries a SHA-256 seal (whether it matches: damaged) */
    uint64_t inserts;
    uint64_t copies;
    uint64_t literal_bytes;
    uint64_t copied_bytes;
    int damaged; /* the patch's own bytes are wrong */
} gearloft_info;

/* Reads patch whole and fills info. The status says whether the patch is
 * sound (GEARLOFT_OK, GEARLOFT_E_DAMAGED, GEARLOFT_E_NOT_A_PATCH, ...); with
 * original (else NULL), also whether it is the patch's original
 * (GEARLOFT_E_WRONG_ORIGINAL), as gearloft_check decides it. */
GEARLOFT_API gearloft_status gearloft_describe(gearloft_session* session, gearloft_stream* patch,
                                               gearloft_stream* original, gearloft_info* info);

#ifdef __cplusplus
}
#endif

#endif /* GEARLOFT_GEARLOFT_H */
