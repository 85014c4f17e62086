// The frame's quad on real contexts: Mesa's llvmpipe through EGL without a
// window (surfaceless), desktop OpenGL (core and compatibility profiles) and
// OpenGL ES 2 and 3. Each draws a frame of known words into a framebuffer of
// its own; what is read back is the frame, colour for colour and row for
// row, so the shaders compile in every dialect and red and blue are swapped
// back.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/kodi/frame_quad.h"

namespace trevo {
namespace {

struct Api {
  const char* name;
  EGLenum api;
  EGLint major;
  EGLint minor;
  EGLint profile;      // desktop only: core or compatibility
  const char* expect;  // in GL_VERSION
};

void PrintTo(const Api& api, std::ostream* out)
{
  *out << api.name;
}

class Context {
 public:
  explicit Context(const Api& a)
  {
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return;
    display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || eglInitialize(display_, nullptr, nullptr) != EGL_TRUE) return;
    const EGLint renderable =
        a.api == EGL_OPENGL_ES_API ? (a.major >= 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT) : EGL_OPENGL_BIT;
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display_, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) return;
    eglBindAPI(a.api);
    std::vector<EGLint> attributes = {EGL_CONTEXT_MAJOR_VERSION, a.major, EGL_CONTEXT_MINOR_VERSION, a.minor};
    if (a.profile != 0) attributes.insert(attributes.end(), {EGL_CONTEXT_OPENGL_PROFILE_MASK, a.profile});
    attributes.push_back(EGL_NONE);
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, attributes.data());
    if (context_ == EGL_NO_CONTEXT) return;
    made_ = eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  ~Context()
  {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    // No eglTerminate: Mesa's driver stays loaded, so what it keeps for
    // itself is told apart by its module (see the suppressions below).
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  bool made() const noexcept { return made_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool made_ = false;
};

class QuadOn : public testing::TestWithParam<Api> {};

TEST_P(QuadOn, TheReadBackIsTheFrame)
{
  const Api& a = GetParam();
  Context context(a);
  if (!context.made()) GTEST_SKIP() << "no " << a.name << " context through EGL";
  const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version.find(a.expect), std::string::npos) << version;

  // A frame whose words differ in every channel and every pixel, an odd
  // width so rows are not a power of two apart.
  constexpr int kWidth = 7;
  constexpr int kHeight = 5;
  std::vector<std::uint32_t> words(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      words[static_cast<std::size_t>(y * kWidth + x)] =
          static_cast<std::uint32_t>((x * 36 + 3) << 16 | (y * 50 + 7) << 8 | (x * 5 + y * 40 + 11));

  GLuint framebuffer = 0;
  GLuint colour = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  FrameQuad quad;
  ASSERT_NO_THROW(quad.create(kWidth, kHeight));
  quad.upload(words);
  quad.draw();
  std::vector<std::uint8_t> read(kWidth * kHeight * 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  quad.release();
  glDeleteRenderbuffers(1, &colour);
  glDeleteFramebuffers(1, &framebuffer);

  // glReadPixels gives the bottom row first; the frame's first row is at
  // the top.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = &read[static_cast<std::size_t>(((kHeight - 1 - y) * kWidth + x) * 4)];
      const std::uint32_t got = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
      ASSERT_EQ(got, words[static_cast<std::size_t>(y * kWidth + x)]) << "at " << x << "," << y;
      ASSERT_EQ(p[3], 255) << "at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, QuadOn,
    testing::Values(Api{"Core32", EGL_OPENGL_API, 3, 2, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, "Core Profile"},
                    Api{"Compatibility", EGL_OPENGL_API, 2, 1, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, ""},
                    Api{"Es2", EGL_OPENGL_ES_API, 2, 0, 0, "OpenGL ES"},
                    Api{"Es3", EGL_OPENGL_ES_API, 3, 0, 0, "OpenGL ES 3"}),
    [](const testing::TestParamInfo<Api>& api) { return std::string(api.param.name); });

}  // namespace
}  // namespace trevo

// Mesa keeps a few allocations of its own for the process's life: its
// leaks, not ours, so the sanitizer build leaves them out of its report
// (anything else that leaks is still reported).
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:swrast_dri.so\nleak:libgallium\nleak:libEGL_mesa.so\nleak:libglapi.so\nleak:libLLVM\n";
}
