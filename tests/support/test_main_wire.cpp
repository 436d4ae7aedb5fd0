// The main of tests that call a manager: their calls go over the wire linked into the program.
#include "test_run.h"

#include "shared/net/linked_wire.h"
#include "shared/net/manager_wire.h"

int main(int argc, char** argv) {
    net::ManagerWire::use(net::linkedWire());
    return runTests(argc, argv);
}
