// The quad's shaders for each GLSL dialect.
#include "host/kodi/quad_shader.h"

#include <cstdio>

namespace trevo {
namespace {

struct Dialect {
  const char* header;
  const char* in;          // a vertex input
  const char* passOut;     // vertex to fragment, on the vertex side
  const char* passIn;      // and on the fragment side
  const char* fragOutput;  // declares the colour out, if the dialect needs one
  const char* colour;      // the name written
  const char* sample;      // the texture lookup
};

constexpr Dialect kEs100{
    "#version 100\nprecision mediump float;\n", "attribute", "varying", "varying", "", "gl_FragColor", "texture2D"};
constexpr Dialect kGlsl120{"#version 120\n", "attribute", "varying", "varying", "", "gl_FragColor", "texture2D"};
constexpr Dialect kGlsl130{"#version 130\n", "in", "out", "in", "out vec4 colour;\n", "colour", "texture"};
constexpr Dialect kGlsl150{"#version 150\n", "in", "out", "in", "out vec4 colour;\n", "colour", "texture"};

const Dialect& dialectFor(std::string_view version)
{
  if (version.find("OpenGL ES") != std::string_view::npos) return kEs100;
  int major = 0;
  int minor = 0;
  if (std::sscanf(std::string(version).c_str(), "%d.%d", &major, &minor) < 2) return kGlsl120;
  if (major > 3 || (major == 3 && minor >= 2)) return kGlsl150;
  if (major == 3) return kGlsl130;
  return kGlsl120;
}

}  // namespace

QuadShaderSources quadShaderSources(std::string_view glVersion)
{
  const Dialect& d = dialectFor(glVersion);
  QuadShaderSources s;
  s.vertex = std::string(d.header) + d.in + " vec2 " + kQuadPosition + ";\n" + d.in + " vec2 " + kQuadCoord + ";\n" +
             d.passOut + " vec2 uv;\nvoid main()\n{\n  uv = " + kQuadCoord + ";\n  gl_Position = vec4(" +
             kQuadPosition + ", 0.0, 1.0);\n}\n";
  s.fragment = std::string(d.header) + "uniform sampler2D " + kQuadFrame + ";\n" + d.passIn + " vec2 uv;\n" +
               d.fragOutput + "void main()\n{\n  " + d.colour + " = vec4(" + d.sample + "(" + kQuadFrame +
               ", uv).bgr, 1.0);\n}\n";
  return s;
}

}  // namespace trevo
