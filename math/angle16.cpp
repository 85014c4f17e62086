// Angle16: the low 16 bits of the value scaled to radians, and its cosine
// and sine through the module's own deterministic Sine and Cosine.
#include "math/angle16.h"

#include "math/trig.h"

double Angle16Radians(Angle16 angle)
{
  // The mask works on the two's complement, so -550 gives 64,986; 0 to
  // 65,535 converts to double exactly.
  const auto units = static_cast<std::uint32_t>(angle) & 0xFFFFU;
  return static_cast<double>(units) * kAngle16Radians;
}

double Cos16(Angle16 angle)
{
  return Cosine(Angle16Radians(angle));
}

double Sin16(Angle16 angle)
{
  return Sine(Angle16Radians(angle));
}
