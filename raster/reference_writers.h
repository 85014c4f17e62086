// The plain writers, step by step as the drawing rules read: the references
// that the fast SplatPoint and DrawSprite are tested and measured against.
#pragma once

#include <cstdint>

// Same contract as DrawSprite: visits every one of the n x n positions and
// skips those outside the target one by one, through AddPixel.
void DrawSpriteReference(std::int32_t centreColumn, std::int32_t centreRow, float size, const std::uint32_t* image);

// Same contract as SplatPoint: four AddPixelRgb calls, each with its own
// bounds test.
void SplatPointReference(float x, float y, float red, float green, float blue);
