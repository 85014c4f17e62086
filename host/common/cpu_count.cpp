// The processors of the affinity mask (Linux), else the machine's count.
#include "host/common/cpu_count.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace trevo {

int usableCpuCount() noexcept
{
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? static_cast<int>(machine) : 1;
}

}  // namespace trevo
