// RandomNext: the module's linear congruential sequence.
#include "module/random.h"

namespace {

// Per thread, so that what one thread draws does not move another's
// sequence; never seeded, so a thread that has not drawn yet starts at 1.
thread_local std::uint32_t randomState = 1;

}  // namespace

std::int32_t RandomNext()
{
  randomState = randomState * 214013u + 2531011u;  // wraps modulo 2^32
  return static_cast<std::int32_t>((randomState >> 16) & 0x7FFFu);
}
