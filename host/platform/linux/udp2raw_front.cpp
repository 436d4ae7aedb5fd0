// The privileged front that pkexec runs for a host without root: starts the "udp2raw" next to this
// program with the arguments it was given, writes "running" on its output once udp2raw runs, and
// ends it when its standard input closes (the host went away or stopped obfuscation), since the
// user's host cannot signal a root process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

    // Closed by a successful exec; an exec that fails writes its errno first.
    int exec[2];
    if (::pipe2(exec, O_CLOEXEC) != 0) return 2;
    const pid_t front = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
        // udp2raw does not outlive this front, however the front ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != front) ::_exit(127);
        // udp2raw's own output does not reach the host, which reads only this front's report.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execv(program.c_str(), args.data());
        const int error = errno;
        if (::write(exec[1], &error, sizeof error) < 0) {}
        ::_exit(127);
    }
    ::close(exec[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(exec[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    ::close(exec[0]);
    if (got > 0) {
        ::waitpid(child, nullptr, 0);
        return 127;
    }
    if (::write(STDOUT_FILENO, "running\n", 8) < 0) {}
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
