#pragma once

#include <string>
#include <vector>

// The host's platform seam: one implementation per platform folder.
namespace host::platform {

// Process-wide set-up, first thing in main, before any other thread starts.
void initProcess();

// Attaches to the parent's console, or makes one when a debugger is present and there is none.
void attachConsole();

// The command-line arguments after the program name, each as UTF-8 in order. An argument that is
// not valid text in the platform's encoding becomes empty.
std::vector<std::string> commandLineUtf8Args(int argc, char** argv);

// Per-thread set-up and tear-down around the message loop (the COM apartment on Windows).
void initThread();
void uninitThread();

}  // namespace host::platform
