// How many processors this process may run on: the affinity mask, which
// taskset, cgroups and container limits narrow, not the machine's count.
// Every thread pool the hosts size starts from it.
#pragma once

namespace trevo {

// At least 1.
int usableCpuCount() noexcept;

}  // namespace trevo
