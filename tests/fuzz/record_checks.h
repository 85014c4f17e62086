// What every audio record must be, whatever samples it was built from: the
// header 0, samples within -127..127 (the full scale of the 8-bit waveform)
// and bands within 0..127.
#pragma once

#include <string>

#include "module/module_abi.h"

namespace trevo::fuzz {

// Empty when the record keeps to its ranges, else one line naming the first
// field that does not.
inline std::string RecordFault(const AudioFrame& record)
{
  if (record.header != 0) return "record header " + std::to_string(record.header) + ", not 0";
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 512; ++i) {
      const int v = record.samples[c][i];
      if (v < -127)
        return "sample " + std::to_string(i) + " of channel " + std::to_string(c) + " is " + std::to_string(v);
    }
    for (int k = 0; k < 256; ++k) {
      const int v = record.bands[c][k];
      if (v < 0) return "band " + std::to_string(k) + " of channel " + std::to_string(c) + " is " + std::to_string(v);
    }
  }
  return {};
}

}  // namespace trevo::fuzz
