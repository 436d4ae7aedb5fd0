/*
 * Entry point for tests that need no set-up beyond the shared runner.
 */
#include "test_run.h"

int main(int argc, char** argv) { return runTests(argc, argv); }
