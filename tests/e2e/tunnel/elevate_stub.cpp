// A stand-in for pkexec in the tunnel tests. The test installs a copy owned by root with the
// set-user-id bit; it runs the given program as root with PKEXEC_UID naming the caller, as pkexec
// does once the user has agreed.
//   elevate_stub PROGRAM [ARGS...]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 127;
    char uid[32];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::getuid()));
    if (::setuid(0) != 0) return 126;
    ::setenv("PKEXEC_UID", uid, 1);
    ::execv(argv[1], argv + 1);
    return 127;
}
