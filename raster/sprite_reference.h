// The plain sprite writer, step by step as the drawing rule reads: the
// reference that the fast DrawSprite is tested and measured against.
#pragma once

#include <cstdint>

// Same contract as DrawSprite: visits every one of the n x n positions and
// skips those outside the target one by one, through AddPixel.
void DrawSpriteReference(std::int32_t centreColumn, std::int32_t centreRow, float size,
                         const std::uint32_t* image);
