// The module's frame on screen: a texture of its words drawn as a quad over
// the whole viewport, by the shader pair of quad_shader.h in the dialect of
// the current context (OpenGL or OpenGL ES). It knows nothing of Kodi: the
// add-on makes it on the first Render, when Kodi's context is current, and
// the tests draw it into a framebuffer of their own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace trevo {

class FrameQuad {
 public:
  FrameQuad() = default;
  FrameQuad(const FrameQuad&) = delete;
  FrameQuad& operator=(const FrameQuad&) = delete;

  // Compiles and links the shaders and makes the texture of width x height
  // for the current context. Throws Error with the compiler's or linker's
  // log.
  void create(int width, int height);
  bool ready() const noexcept { return program_ != 0; }

  // The frame's words (0x00RRGGBB, width x height, rows top down).
  void upload(std::span<const std::uint32_t> words);
  // Draws the texture over the whole viewport, its first row at the top;
  // what was bound before (program, texture, buffer, vertex array) is unbound
  // after.
  void draw();
  // Lets the GL objects go; the context must be current.
  void release();

 private:
  unsigned program_ = 0;
  int frameUniform_ = -1;
  unsigned buffer_ = 0;
  unsigned vertexArray_ = 0;
  unsigned texture_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace trevo
