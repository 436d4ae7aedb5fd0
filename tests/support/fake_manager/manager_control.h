#pragma once

#include "fake_manager.h"

#include <cstddef>
#include <fstream>
#include <map>
#include <string>

namespace fake {

// Steers a running manager program from a test, one command a line (on its standard input):
//   delay METHOD MS    later calls of METHOD are answered MS milliseconds late
//   drop METHOD        the next call of METHOD closes every connection instead of an answer
//   fail METHOD CODE   later calls of METHOD answer the error envelope CODE (unauthenticated)
//   cut METHOD         the open held streams of METHOD end now with UNAVAILABLE
//   cut-next METHOD    the next call of METHOD writes its stream's first messages, then ends with
//                      UNAVAILABLE instead of staying open
//   obfuscate METHOD   later tunnel configurations on METHOD's stream ask for traffic obfuscation
//   disconnect METHOD CODE  the open held streams of METHOD carry a disconnect command with the
//                      message code CODE (5 signs the device out)
//   restore METHOD     METHOD is answered as before these commands
// and keeps a record of the calls: one line per received call, its method name and whether it
// carried authorization ("UserGet auth"), appended to a file; the bytes of every upload go next to
// it, in <file>-upload-<n>.bin.
class ManagerControl {
public:
    explicit ManagerControl(FakeManager& manager) : manager_(manager) {}

    // False for a line that is no command, and for a cut or a disconnect with no stream open
    // (nothing changes).
    bool apply(const std::string& line);
    // Appends the calls received since the last call to the record file.
    void recordTo(const std::string& path);
    void flushRecord();

private:
    // The handler METHOD had before the first command changed it.
    FakeManager::Handler original(const std::string& method);

    FakeManager& manager_;
    std::map<std::string, FakeManager::Handler> originals_;
    std::string recordPath_;
    std::ofstream record_;
    int uploads_ = 0;
    std::size_t recorded_ = 0;
};

}  // namespace fake
