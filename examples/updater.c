/* A small updater: applies PATCH to FILE in place, showing progress; Ctrl-C
 * cancels, and FILE then stays as it was.
 *   cc updater.c $(pkg-config --cflags --libs gearloft) -o updater */
#include <gearloft/gearloft.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

static volatile sig_atomic_t stop_requested;

static void on_interrupt(int signal_number) {
    (void)signal_number;
    stop_requested = 1;
}

/* Prints whole percentages of each phase; a non-zero return cancels. */
static int show_progress(void *user, gearloft_phase phase, uint64_t done, uint64_t total) {
    int *last = user;
    int percent = total ? (int)(done * 100 / total) : 100;
    if (percent != *last || done == 0) fprintf(stderr, "\rphase %d: %3d%%", (int)phase, percent);
    *last = percent;
    return stop_requested;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE PATCH\n", argv[0]);
        return 2;
    }
    signal(SIGINT, on_interrupt);
    gearloft_session *session = gearloft_session_new();
    gearloft_stream *patch = gearloft_input_file(argv[2]);
    if (!session || !patch) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    int last = -1;
    gearloft_set_progress(session, show_progress, &last);
    gearloft_set_require_seal(session, 1); /* a download must be checked whole */
    gearloft_status status = gearloft_apply_in_place(session, argv[1], patch);
    fprintf(stderr, "\n");
    if (status == GEARLOFT_OK) printf("%s updated (libgearloft %s)\n", argv[1], gearloft_version_string());
    else fprintf(stderr, "%s: %s: %s\n", argv[1], gearloft_strerror(status), gearloft_message(session));
    gearloft_stream_free(patch);
    gearloft_session_free(session);
    return status == GEARLOFT_OK ? 0 : 1;
}
