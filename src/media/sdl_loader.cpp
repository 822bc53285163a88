// SDL2 is opened when sound first plays instead of when the program starts:
// with its audio back ends and video drivers it brings some forty libraries
// (X11, Wayland, PulseAudio, ALSA, codecs), and nearly every run of quoll
// plays no sound. The few functions of SDL that the audio unit calls are
// defined here with SDL's own names and signatures and forward to the
// library. If it cannot be opened, they fail as SDL reports failures, and
// playback goes on without sound.
#include <SDL.h>

#include "base/library.h"

namespace {

struct Sdl {
  bool ok = false;
  SDL_bool (*SetHint)(const char*, const char*);
  void (*LogSetOutputFunction)(SDL_LogOutputFunction, void*);
  int (*InitSubSystem)(Uint32);
  const char* (*GetError)();
  SDL_AudioDeviceID (*OpenAudioDevice)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  void (*CloseAudioDevice)(SDL_AudioDeviceID);
  void (*PauseAudioDevice)(SDL_AudioDeviceID, int);
  void (*LockAudioDevice)(SDL_AudioDeviceID);
  void (*UnlockAudioDevice)(SDL_AudioDeviceID);
  void (*Quit)();
  void (*TLSCleanup)();
};

Sdl open() {
  using quoll::Bind;
  Sdl s{};
#if defined(__APPLE__)
  void* lib = quoll::OpenLibrary({"libSDL2-2.0.0.dylib", "libSDL2.dylib"});
#else
  void* lib = quoll::OpenLibrary({"libSDL2-2.0.so.0", "libSDL2.so"});
#endif
  s.ok = lib && Bind(lib, "SDL_SetHint", s.SetHint) && Bind(lib, "SDL_LogSetOutputFunction", s.LogSetOutputFunction) &&
         Bind(lib, "SDL_InitSubSystem", s.InitSubSystem) && Bind(lib, "SDL_GetError", s.GetError) &&
         Bind(lib, "SDL_OpenAudioDevice", s.OpenAudioDevice) && Bind(lib, "SDL_CloseAudioDevice", s.CloseAudioDevice) &&
         Bind(lib, "SDL_PauseAudioDevice", s.PauseAudioDevice) && Bind(lib, "SDL_LockAudioDevice", s.LockAudioDevice) &&
         Bind(lib, "SDL_UnlockAudioDevice", s.UnlockAudioDevice) && Bind(lib, "SDL_Quit", s.Quit) &&
         Bind(lib, "SDL_TLSCleanup", s.TLSCleanup);
  return s;
}

const Sdl& sdl() {
  static const Sdl s = open();
  return s;
}

}  // namespace

extern "C" {

// Until SDL is initialised nothing but these two is called, and without the
// library there is nothing to set.
SDL_bool SDL_SetHint(const char* name, const char* value) { return sdl().ok ? sdl().SetHint(name, value) : SDL_FALSE; }

void SDL_LogSetOutputFunction(SDL_LogOutputFunction f, void* data) {
  if (sdl().ok) sdl().LogSetOutputFunction(f, data);
}

int SDL_InitSubSystem(Uint32 flags) { return sdl().ok ? sdl().InitSubSystem(flags) : -1; }

const char* SDL_GetError() { return sdl().ok ? sdl().GetError() : "the SDL2 library is not available"; }

// The rest is called only after SDL_InitSubSystem succeeded.
SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int capture, const SDL_AudioSpec* want, SDL_AudioSpec* have,
                                      int changes) {
  return sdl().OpenAudioDevice(device, capture, want, have, changes);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID id) { sdl().CloseAudioDevice(id); }

void SDL_PauseAudioDevice(SDL_AudioDeviceID id, int pause) { sdl().PauseAudioDevice(id, pause); }

void SDL_LockAudioDevice(SDL_AudioDeviceID id) { sdl().LockAudioDevice(id); }

void SDL_UnlockAudioDevice(SDL_AudioDeviceID id) { sdl().UnlockAudioDevice(id); }

void SDL_Quit() {
  if (sdl().ok) sdl().Quit();
}

void SDL_TLSCleanup() {
  if (sdl().ok) sdl().TLSCleanup();
}

}  // extern "C"
