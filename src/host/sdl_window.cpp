// The window's size and renderer.  Full screen goes through SDL's desktop full-screen
// mode, which asks the window manager; on X with no window manager nobody answers, yet
// SDL then reports the display's size for a window that has not changed, so there the
// window is moved and sized over the display by hand (X carries that out itself) and put
// back afterwards.  Either way the picture is fitted again from the size SDL reports
// after the change (sdl.cpp, at the size-changed event).
#include "host/sdl_window.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "host/render.h"
#include "host/sdl.h"
#include "host/sdl_events.h"

namespace host::sdl {

namespace {

// The window as it was before a full screen made by hand.
struct Windowed {
  bool byHand = false;  // full screen made by moving and sizing the window
  int x = 0, y = 0, width = 0, height = 0;
};
Windowed windowed;

#if defined(SDL_VIDEO_DRIVER_X11)
// True when a window manager runs on the window's X display: the root window names a
// window that names itself as the manager's check window (EWMH).  Xlib is the one SDL
// already loaded, found by name: this module does not link it.
bool x11WindowManager(Display* display) {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return true;  // not ours to judge: let SDL ask
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetWindowProperty = int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*,
                                    int*, unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  auto internAtom = reinterpret_cast<InternAtom>(dlsym(xlib, "XInternAtom"));
  auto getProperty = reinterpret_cast<GetWindowProperty>(dlsym(xlib, "XGetWindowProperty"));
  auto xfree = reinterpret_cast<Free>(dlsym(xlib, "XFree"));
  bool found = true;
  if (internAtom && getProperty && xfree) {
    Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto checkWindow = [&](::Window w, ::Window& named) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      bool ok = getProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                            &after, &data) == Success &&
                type == XA_WINDOW && format == 32 && count == 1 && data;
      if (ok) named = ::Window(*reinterpret_cast<unsigned long*>(data));
      if (data) xfree(data);
      return ok;
    };
    ::Window manager = 0, self = 0;
    found = checkWindow(DefaultRootWindow(display), manager) && checkWindow(manager, self) &&
            self == manager;
  }
  dlclose(xlib);
  return found;
}
#endif

// True when a window manager (or a compositor) will carry out full screen.
bool managerDoesFullScreen() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(state.window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return x11WindowManager(info.info.x11.display);
#endif
  return true;
}

bool contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

int fittingScale(int usableWidth, int usableHeight) {
  int byWidth = (usableWidth - FRAME_ALLOWANCE_WIDTH) / SCREEN_WIDTH;
  int byHeight = (usableHeight - FRAME_ALLOWANCE_HEIGHT) / SCREEN_HEIGHT;
  return std::max(1, std::min(byWidth, byHeight));
}

int displayScale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  return fittingScale(usable.w, usable.h);
}

bool isSoftwareRasteriser(const std::string& r) {
  return contains(r, "llvmpipe") || contains(r, "softpipe") || contains(r, "Software Rasterizer") ||
         contains(r, "swrast") || contains(r, "SWR") || contains(r, "lavapipe");
}

SDL_Renderer* makeRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  const char* chosen = std::getenv("SDL_RENDER_DRIVER");
  if (!renderer || (chosen && *chosen)) return renderer;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::string(info.name).rfind("opengl", 0) != 0)
    return renderer;
  // The renderer's GL context is current: ask it who draws.
  using GetString = const unsigned char* (*)(unsigned name);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
  const unsigned char* name = getString ? getString(GL_RENDERER_NAME) : nullptr;
  if (!name || !isSoftwareRasteriser(reinterpret_cast<const char*>(name))) return renderer;
  SDL_DestroyRenderer(renderer);
  // The software renderer's window surface straight to the display (X's shared memory),
  // not through OpenGL again; SDL_FRAMEBUFFER_ACCELERATION, when set, still decides.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

void forgetFullScreen() { windowed = Windowed{}; }

bool fullScreen() {
  return windowed.byHand || (SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void toggleFullScreen() {
  SDL_Window* w = state.window;
  if (windowed.byHand) {
    SDL_SetWindowSize(w, windowed.width, windowed.height);
    SDL_SetWindowPosition(w, windowed.x, windowed.y);
    windowed = Windowed{};
  } else if (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
    SDL_SetWindowFullscreen(w, 0);
  } else if (managerDoesFullScreen()) {
    SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_Rect display{};
    int index = SDL_GetWindowDisplayIndex(w);
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &display) != 0) return;
    windowed.byHand = true;
    SDL_GetWindowPosition(w, &windowed.x, &windowed.y);
    SDL_GetWindowSize(w, &windowed.width, &windowed.height);
    SDL_SetWindowPosition(w, display.x, display.y);
    SDL_SetWindowSize(w, display.w, display.h);
    SDL_RaiseWindow(w);
  }
  requestPresent();
}

}  // namespace host::sdl
