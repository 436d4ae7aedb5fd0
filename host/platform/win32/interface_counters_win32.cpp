/*
 * Turns the system's interface table into two byte totals, one for each direction. Both counting
 * calls take the lock and end in CountRows, which picks the tunnel rows, widens their counters and
 * adds them up. The two wideners remember values from one call to the next, so counting and
 * resetting share the one lock.
 */
#include "host/platform/win32/interface_counters_win32.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace host::win32 {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

std::string Description(const MIB_IFROW& row) {
    // The reported length is capped at the array's size, so the copy never reads past bDescr.
    const DWORD length = row.dwDescrLen < MAXLEN_IFDESCR ? row.dwDescrLen : MAXLEN_IFDESCR;
    std::string text(reinterpret_cast<const char*>(row.bDescr), length);
    // The length may count a terminating zero.
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

}  // namespace

bool IsCountedInterface(const MIB_IFROW& row) {
    const std::string description = Description(row);
    return description.find("WireGuard Tunnel") != std::string::npos && description.find("Npcap") == std::string::npos;
}

bool InterfaceTableCounters::GetNetworkUsage(uint64_t& received, uint64_t& sent) {
    std::lock_guard<std::mutex> hold(lock_);
    // The first call only asks for the size. If the table outgrows it before the second call, that
    // call fails and the caller gets false.
    ULONG size = 0;
    if (::GetIfTable(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    // MIB_IFTABLE is laid out for 8-byte alignment.
    std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    // The buffer is rounded up to whole 8-byte elements: 1001 bytes give (1001 + 7) / 8 = 126
    // elements, or 1008 bytes.
    auto* table = reinterpret_cast<MIB_IFTABLE*>(buffer.data());
    if (::GetIfTable(table, &size, FALSE) != NO_ERROR) return false;
    CountRows(*table, received, sent);
    return true;
}

void InterfaceTableCounters::Count(const MIB_IFTABLE& table, uint64_t& received, uint64_t& sent) {
    std::lock_guard<std::mutex> hold(lock_);
    CountRows(table, received, sent);
}

// The caller must hold lock_; std::mutex is not recursive, so taking it again here would deadlock.
void InterfaceTableCounters::CountRows(const MIB_IFTABLE& table, uint64_t& received, uint64_t& sent) {
    received = 0;
    sent = 0;
    for (DWORD i = 0; i < table.dwNumEntries; ++i) {
        const MIB_IFROW& row = table.table[i];
        if (!IsCountedInterface(row)) continue;
        // The interface index is the key. Each direction has its own widener, since both counters
        // of a row share that key.
        const uint64_t in = received_.widen(row.dwIndex, row.dwInOctets);
        const uint64_t out = sent_.widen(row.dwIndex, row.dwOutOctets);
        std::printf("%-6d\t%-20s\t%-8.2f\t%-8.2f\n", static_cast<int>(row.dwIndex), Description(row).c_str(),
                    static_cast<double>(in) / kGiB, static_cast<double>(out) / kGiB);
        received += in;
        sent += out;
    }
    std::printf("Total Received: %.2f GB\n", static_cast<double>(received) / kGiB);
    std::printf("Total Sent:     %.2f GB\n", static_cast<double>(sent) / kGiB);
}

void InterfaceTableCounters::ResetNetworkHistory() {
    std::lock_guard<std::mutex> hold(lock_);
    received_.reset();
    sent_.reset();
}

}  // namespace host::win32
