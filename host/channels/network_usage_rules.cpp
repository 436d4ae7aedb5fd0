/*
 * Rebuilds a growing 64-bit total from a 32-bit counter by comparing each reading with the last
 * result for that interface.
 */
#include "host/channels/network_usage_rules.h"

namespace host {

uint64_t CounterWidener::widen(uint32_t index, uint32_t raw) {
    uint64_t value = raw;
    const auto it = last_.find(index);
    // Adds the distance to the last value, rounded up to whole multiples of 2^32: last 0xFFFFFFF0
    // and raw 0x10 give 0x100000010.
    if (it != last_.end() && raw < it->second) value = raw + ((it->second - raw + 0xFFFFFFFFull) & ~0xFFFFFFFFull);
    last_[index] = value;
    return value;
}

}  // namespace host
