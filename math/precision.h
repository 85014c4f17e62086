// The two conversions of the module's arithmetic rule: every expression is
// evaluated in double from float inputs (D) and rounded to float exactly
// where it is stored or passed as a float (F). Short names, because whole
// formulas are written with them.
#pragma once

inline double D(float value)
{
  return static_cast<double>(value);
}

inline float F(double value)
{
  return static_cast<float>(value);
}
