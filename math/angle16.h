// Angle16: the module's angle unit, and its cosine and sine.
#pragma once

#include <cstdint>

// An angle in a signed 32-bit integer of which only the low 16 bits count:
// -550 is the same angle as 64,986.
using Angle16 = std::int32_t;

// Radians per unit: the double nearest 6.285, divided by 65,536. 65,536 units
// therefore make 6.285 radians, a little more than a full turn. It is not
// 2 pi / 65,536, and the difference is visible in the picture.
inline constexpr double kAngle16Radians = 9.59014892578125e-05;

// The angle's radians: (angle & 0xFFFF) x kAngle16Radians, in double.
double Angle16Radians(Angle16 angle);

// Cosine and sine of the angle, in double precision.
double Cos16(Angle16 angle);
double Sin16(Angle16 angle);
