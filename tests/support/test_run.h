#pragma once

// Runs the program's tests in a QApplication on the offscreen platform (unless QT_QPA_PLATFORM
// says otherwise) with a private XDG_RUNTIME_DIR when none is set; the exit code of the run.
int runTests(int argc, char** argv);
