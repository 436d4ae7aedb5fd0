#pragma once

namespace host {

// The program entry's body: returns the process exit code.
int hostMain(int argc, char** argv);

}  // namespace host
