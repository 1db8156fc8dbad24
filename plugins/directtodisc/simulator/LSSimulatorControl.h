/* Control entries of the simulated direct-to-disc library, for tests: they
 * are not part of the library's interface and the plug-in never calls them. */
#ifndef QUILLMARK_LS_SIMULATOR_CONTROL_H
#define QUILLMARK_LS_SIMULATOR_CONTROL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The environment variable naming the script read on first use. */
#define LSSIM_SCRIPT_ENV "QUILLMARK_LS_SIMULATOR_SCRIPT"

/* Replaces the script (drives, overrides, ...) and resets drive states, the
 * call log and the hold. Answers 1, or 0 when the file does not parse. */
int lssim_load_script(const char* path);
/* Holds the next call of that name (NULL: none) until lssim_release. */
void lssim_hold_call(const char* name);
/* Holds a burn after it reported progress step k (0: none). */
void lssim_hold_step(int step);
/* Waits until a call is held; 1 when one is, 0 after the time-out. */
int lssim_wait_held(int timeoutMs);
/* Lets the held call go on (and clears the hold), and the calls hanging by
 * the script's "hang" entry too. */
void lssim_release(void);
/* The call log, one name a line, NUL-terminated into buffer; answers the
 * length it needs. */
size_t lssim_call_log(char* buffer, size_t size);
void lssim_clear_log(void);
/* Counters: "handles" (open handles), "trayLocks", "exclusive",
 * "trayOpens", "burns", "previews", "hanging" (calls inside a "hang"); -1
 * for an unknown name. */
int lssim_counter(const char* name);

#ifdef __cplusplus
}
#endif

#endif
