// Runs this test binary inside its own session bus with a fresh, unlocked keyring, so that the
// secure store is the real one (QtKeychain over the Secret Service) on a headless machine.
// Before main(), the process re-executes itself as
//   dbus-run-session -- sh -c '<unlock keyring> && exec "$@"' sh <this binary> <arguments>
// with HOME and XDG_RUNTIME_DIR in a temporary directory that is removed afterwards.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> ownArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

struct KeyringSession {
    KeyringSession() {
        if (std::getenv("DORO_KEYRING_SESSION")) return;
        char tmpl[] = "/tmp/doro-keyring-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) return;
        setenv("DORO_KEYRING_SESSION", dir, 1);
        setenv("HOME", dir, 1);
        setenv("XDG_RUNTIME_DIR", dir, 1);
        setenv("XDG_DATA_HOME", (std::string(dir) + "/data").c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");

        std::vector<std::string> args = ownArguments();
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0 || args.empty()) return;
        self[n] = '\0';
        args[0] = self;

        // The outer shell removes the temporary directory once the session has ended.
        const std::string script =
            "dbus-run-session -- sh -c 'printf \"doro-test\\n\" | gnome-keyring-daemon --unlock "
            "--components=secrets >/dev/null && exec \"$@\"' sh \"$@\"; rc=$?; rm -rf \"$DORO_KEYRING_SESSION\"; "
            "exit $rc";
        std::vector<std::string> argv = {"sh", "-c", script, "sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp("sh", raw.data());
        std::perror("cannot start the keyring session");
    }
};

const KeyringSession session;

}  // namespace
