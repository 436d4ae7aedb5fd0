#pragma once

#include <cstdint>
#include <map>

namespace host {

// Widens 32-bit interface counters to 64 bits across wrap-arounds, per interface index. A counter
// below the last widened value is taken as a wrap: the result is the smallest value not below the
// stored one whose low 32 bits equal the raw counter.
class CounterWidener {
public:
    uint64_t widen(uint32_t index, uint32_t raw);
    void reset() { last_.clear(); }

private:
    std::map<uint32_t, uint64_t> last_;
};

}  // namespace host
