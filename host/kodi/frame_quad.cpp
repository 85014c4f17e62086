// The frame's texture and quad, on OpenGL or OpenGL ES.
#include "host/kodi/frame_quad.h"

#if HAS_GLES
#include <GLES2/gl2.h>
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include <string>

#include "host/common/error.h"
#include "host/kodi/quad_shader.h"

namespace trevo {
namespace {

GLuint compile(GLenum kind, const std::string& source)
{
  const GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw Error(std::string("the frame's shader does not compile: ") + log);
  }
  return shader;
}

// A vertex array object where the context has them (OpenGL 3 and OpenGL
// ES 3; a core profile draws nothing without one), none on OpenGL ES 2.
bool hasVertexArrays()
{
#if HAS_GLES
  return false;
#else
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const std::string text = version != nullptr ? version : "";
  const bool es = text.find("OpenGL ES") != std::string::npos;
  GLint major = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetError();  // GL_MAJOR_VERSION is unknown before 3.0
  return major >= 3 && (!es || text.find("OpenGL ES 2") == std::string::npos);
#endif
}

}  // namespace

void FrameQuad::create(int width, int height)
{
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const QuadShaderSources sources = quadShaderSources(version != nullptr ? version : "");
  const GLuint vertex = compile(GL_VERTEX_SHADER, sources.vertex);
  GLuint fragment = 0;
  try {
    fragment = compile(GL_FRAGMENT_SHADER, sources.fragment);
  } catch (...) {
    glDeleteShader(vertex);
    throw;
  }
  program_ = glCreateProgram();
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  glBindAttribLocation(program_, 0, kQuadPosition);
  glBindAttribLocation(program_, 1, kQuadCoord);
  glLinkProgram(program_);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(program_, sizeof log, nullptr, log);
    release();
    throw Error(std::string("the frame's shader does not link: ") + log);
  }
  frameUniform_ = glGetUniformLocation(program_, kQuadFrame);

  // x, y, then the texture's u, v: the frame's first row at the top.
  static constexpr GLfloat kVertices[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
#if !HAS_GLES
  if (hasVertexArrays()) glGenVertexArrays(1, &vertexArray_);
#endif
  glGenBuffers(1, &buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  width_ = width;
  height_ = height;
}

void FrameQuad::upload(std::span<const std::uint32_t> words)
{
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, words.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

void FrameQuad::draw()
{
  glUseProgram(program_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glUniform1i(frameUniform_, 0);
#if !HAS_GLES
  if (vertexArray_ != 0) glBindVertexArray(vertexArray_);
#endif
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                        reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
#if !HAS_GLES
  if (vertexArray_ != 0) glBindVertexArray(0);
#endif
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

void FrameQuad::release()
{
  if (texture_ != 0) glDeleteTextures(1, &texture_);
  if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
#if !HAS_GLES
  if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
#endif
  if (program_ != 0) glDeleteProgram(program_);
  texture_ = buffer_ = vertexArray_ = program_ = 0;
}

}  // namespace trevo
