// SceneRender: the render entry, one whole frame per call.
#pragma once

#include <cstdint>

#include "module/module_abi.h"

// Adds this frame's light to the host's buffer and advances the animation.
// Returns 0, changing nothing at all, when pixels or then audio is null;
// otherwise 1. Sizes of zero or less draw nothing but still advance.
std::int32_t SceneRender(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                         const AudioFrame* audio);

struct Particle;
struct Vector3;

// Draws one projected particle by its kind: screen holds its column, row and
// view depth; scaleX is the camera's horizontal scale, which sizes glows.
// Particles at depth 0 or behind the eye, or of no known kind, draw nothing.
void DrawParticle(const Particle& particle, const Vector3& screen, float scaleX);
