// Double-precision sine and cosine of our own.
//
// The module must draw the same picture bit for bit on every platform it is
// built for, and the C libraries' sin and cos differ in the last bit from one
// platform to the next (the 32-bit Windows runtime uses the x87 unit). These
// use only IEEE additions, multiplications and a few exact constants, so every
// SSE2 build computes the same results. Accuracy: within about one unit in the
// last place for |x| up to 1e6; beyond that the range reduction loses bits,
// but the results stay deterministic. NaN and infinities give NaN.
#pragma once

double Sine(double x);
double Cosine(double x);

// Both at once from one range reduction: bit for bit the values of Sine(x)
// and Cosine(x), at little more than the cost of one of them.
void SineCosine(double x, double& sine, double& cosine);
