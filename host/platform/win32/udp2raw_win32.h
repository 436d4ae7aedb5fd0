#pragma once

#include <windows.h>

#include <string>

namespace host::win32 {

// "<folder of the host program>\native\udp2raw_mp.exe".
std::wstring Udp2rawProgramPath();

// The parameters after the program: client mode on 127.0.0.1:50001 towards `endpoint` (quoted as
// one argument), fake TCP with the xor cipher, and the configuration file that holds the key.
std::wstring BuildUdp2rawParameters(const std::string& endpoint, const std::wstring& confPath);

// Writes "-k <key>" to a new file in the user's temporary folder; empty on failure.
std::wstring WriteUdp2rawConf(const std::string& key);

// The one udp2raw the host started, elevated ("runas") and hidden. A start ends an earlier one of
// ours first; a stop and the destructor end only ours.
class Udp2rawProcess {
public:
    Udp2rawProcess() = default;
    ~Udp2rawProcess() { Stop(); }
    Udp2rawProcess(const Udp2rawProcess&) = delete;
    Udp2rawProcess& operator=(const Udp2rawProcess&) = delete;

    // 0 when started, else the system error (ERROR_CANCELLED when elevation was refused).
    DWORD Start(const std::wstring& program, const std::wstring& parameters);
    // True when a process of ours was running and was ended.
    bool Stop();
    bool Running() const;
    DWORD ProcessId() const { return process_ ? ::GetProcessId(process_) : 0; }

private:
    HANDLE process_ = nullptr;
};

}  // namespace host::win32
