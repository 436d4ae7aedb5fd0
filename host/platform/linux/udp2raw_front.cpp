// The privileged front that pkexec runs for a host without root: starts the "udp2raw" next to this
// program with the arguments it was given and ends it when its standard input closes (the host went
// away or stopped obfuscation), since the user's host cannot signal a root process.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 2;
    self[n] = '\0';
    std::string program(self);
    program = program.substr(0, program.rfind('/') + 1) + "udp2raw";

    std::vector<char*> args;
    args.push_back(program.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 200) > 0) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) break;
        }
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
