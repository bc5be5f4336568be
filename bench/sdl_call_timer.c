/* Counts and times the SDL calls that put a picture on the screen, for
 * bench/window.sh: loaded with LD_PRELOAD into the window program, it
 * writes one line per call to the file named by WALK13_SDL_TIMES when the
 * program ends: NAME COUNT SECONDS. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kUpdateTexture, kRenderCopy, kSetRenderTarget, kRenderClear, kRenderPresent, kUpdateWindowSurface,
       kUpdateWindowSurfaceRects, kGetWindowSurface, kCalls };
static const char* const kNames[kCalls] = {"SDL_UpdateTexture", "SDL_RenderCopy", "SDL_SetRenderTarget",
                                           "SDL_RenderClear", "SDL_RenderPresent", "SDL_UpdateWindowSurface",
                                           "SDL_UpdateWindowSurfaceRects", "SDL_GetWindowSurface"};
static long counts[kCalls];
static double seconds[kCalls];

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void report(void) {
  const char* path = getenv("WALK13_SDL_TIMES");
  FILE* f = path != NULL ? fopen(path, "w") : NULL;
  if (f == NULL) return;
  for (int i = 0; i < kCalls; ++i) fprintf(f, "%s %ld %.6f\n", kNames[i], counts[i], seconds[i]);
  fclose(f);
}

static void* real(int which) {
  static void* fns[kCalls];
  static int registered;
  if (!registered) {
    registered = 1;
    atexit(report);
  }
  if (fns[which] == NULL) fns[which] = dlsym(RTLD_NEXT, kNames[which]);
  return fns[which];
}

#define TIMED(which, type, call)        \
  const double t0 = now();              \
  type r = call;                        \
  seconds[which] += now() - t0;         \
  ++counts[which];                      \
  return r

int SDL_UpdateTexture(void* tex, const void* rect, const void* pixels, int pitch) {
  int (*f)(void*, const void*, const void*, int) = real(kUpdateTexture);
  TIMED(kUpdateTexture, int, f(tex, rect, pixels, pitch));
}
int SDL_RenderCopy(void* r_, void* tex, const void* src, const void* dst) {
  int (*f)(void*, void*, const void*, const void*) = real(kRenderCopy);
  TIMED(kRenderCopy, int, f(r_, tex, src, dst));
}
int SDL_SetRenderTarget(void* r_, void* tex) {
  int (*f)(void*, void*) = real(kSetRenderTarget);
  TIMED(kSetRenderTarget, int, f(r_, tex));
}
int SDL_RenderClear(void* r_) {
  int (*f)(void*) = real(kRenderClear);
  TIMED(kRenderClear, int, f(r_));
}
void SDL_RenderPresent(void* r_) {
  void (*f)(void*) = real(kRenderPresent);
  const double t0 = now();
  f(r_);
  seconds[kRenderPresent] += now() - t0;
  ++counts[kRenderPresent];
}
int SDL_UpdateWindowSurface(void* w) {
  int (*f)(void*) = real(kUpdateWindowSurface);
  TIMED(kUpdateWindowSurface, int, f(w));
}
int SDL_UpdateWindowSurfaceRects(void* w, const void* rects, int n) {
  int (*f)(void*, const void*, int) = real(kUpdateWindowSurfaceRects);
  TIMED(kUpdateWindowSurfaceRects, int, f(w, rects, n));
}
void* SDL_GetWindowSurface(void* w) {
  void* (*f)(void*) = real(kGetWindowSurface);
  TIMED(kGetWindowSurface, void*, f(w));
}
