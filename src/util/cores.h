#pragma once
// How many processors this process may run on.

namespace tarn {

// The processors the affinity mask lets it use (taskset, cgroups' cpusets);
// at least 1.
int usableCores();

}  // namespace tarn
