/* Preloaded into a program a test starts (LD_PRELOAD), it moves that program's wall clock by
   Q7R_CLOCK_SHIFT_SECONDS, as a clock set wrong or stepped back moves it; the clocks that count
   from the boot stay as they are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static long shiftSeconds(void)
{
    const char* text = getenv("Q7R_CLOCK_SHIFT_SECONDS");
    return text != NULL ? strtol(text, NULL, 10) : 0;
}

int clock_gettime(clockid_t clock, struct timespec* now)
{
    int (*real)(clockid_t, struct timespec*) = (int (*)(clockid_t, struct timespec*)) dlsym(RTLD_NEXT, "clock_gettime");
    const int result = real(clock, now);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        now->tv_sec += shiftSeconds();
    return result;
}

int gettimeofday(struct timeval* restrict now, void* restrict zone)
{
    int (*real)(struct timeval*, void*) = (int (*)(struct timeval*, void*)) dlsym(RTLD_NEXT, "gettimeofday");
    const int result = real(now, zone);
    if (result == 0 && now != NULL)
        now->tv_sec += shiftSeconds();
    return result;
}

time_t time(time_t* out)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    if (out != NULL)
        *out = now.tv_sec;
    return now.tv_sec;
}
