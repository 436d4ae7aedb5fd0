#pragma once

#include "host/channels/network_usage_rules.h"

// clang-format off
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdint>
#include <mutex>

namespace host::win32 {

// Whether a row of the system's interface table is a WireGuard tunnel (and not a capture
// driver's copy of one): its description holds "WireGuard Tunnel" and not "Npcap".
bool IsCountedInterface(const MIB_IFROW& row);

// The tunnel's byte totals from the system's interface table (GetIfTable), whose 32-bit octet
// counters are widened per interface across wrap-arounds. One lock guards each call whole.
class InterfaceTableCounters {
public:
    // Reads the table and writes both totals; false, with both left as they were, when the table
    // cannot be read.
    bool GetNetworkUsage(uint64_t& received, uint64_t& sent);
    // Forgets every interface's last widened values.
    void ResetNetworkHistory();
    // Sums the counted rows of `table` into the totals (set to 0 first), widening each counter and
    // printing one line per row and the totals.
    void Count(const MIB_IFTABLE& table, uint64_t& received, uint64_t& sent);

private:
    void CountRows(const MIB_IFTABLE& table, uint64_t& received, uint64_t& sent);

    std::mutex lock_;
    CounterWidener received_;
    CounterWidener sent_;
};

}  // namespace host::win32
