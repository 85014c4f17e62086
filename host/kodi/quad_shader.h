// The shader pair that draws the module's frame as a textured quad, in the
// GLSL dialect of the context Kodi renders with: GLSL ES 1.00 on OpenGL ES
// (Kodi on ARM boards and GBM), 1.50 on OpenGL 3.2 and later (core or
// compatibility), 1.30 on 3.0 and 3.1, 1.20 before. The frame is uploaded as
// RGBA bytes, which puts the module's 0x00RRGGBB words' blue in red: the
// fragment shader swaps them back, so no BGRA format (missing from GLES 2)
// is needed.
#pragma once

#include <string>
#include <string_view>

namespace trevo {

struct QuadShaderSources {
  std::string vertex;
  std::string fragment;
};

// The vertex shader's inputs and the fragment shader's texture.
inline constexpr const char* kQuadPosition = "position";
inline constexpr const char* kQuadCoord = "coord";
inline constexpr const char* kQuadFrame = "frame";

// glVersion: glGetString(GL_VERSION), such as "4.5 (Compatibility Profile)
// Mesa 22.3.6" or "OpenGL ES 3.2 Mesa 22.3.6".
QuadShaderSources quadShaderSources(std::string_view glVersion);

}  // namespace trevo
