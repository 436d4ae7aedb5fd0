#pragma once

// The whole product on one machine, as a user meets it: the host window with the real app module
// and plug-ins, in this process, against the demo manager program on loopback, offscreen, with a
// private session bus and an unlocked keyring for the secure store.
//
// Why in this process and not the `doro` program: offscreen there is no accessibility bridge, so
// another process cannot find a control by its automation id, read what it shows or press it.
// Here the window is an ordinary QWidget tree: findChild by object name, Qt Test mouse and key
// events, the file dialog of the file selector plug-in answered like a person would. The wiring is
// the program's own (host::HostWindow builds the engine project from the output folder, loads
// data/libapp.so with QLibrary, registers the plug-ins and host channels). Where a scenario needs
// the program itself (killed while running), the real `doro` process runs it. The manager runs as
// its own program because the app module holds the protocol's descriptors.
//
// Every test keeps what it produced under <test output>/product/<suite.test>/: the data folder
// (store, logs), the console of this process, the manager's record of calls and the secrets the
// test used (secrets.txt, never scanned itself), for the suite-wide secrets scan.

#include "host/host_window.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QLineEdit;

namespace product {

// The demo account of the demo manager and what the demo hands out.
struct Demo {
    static constexpr const char* kUser = "demo";
    static constexpr const char* kPassword = "demo-password";
    static constexpr const char* kEmail = "demo@example.com";
    static constexpr const char* kCode = "123456";
    static constexpr const char* kRefreshToken = "demo-refresh-token";
    static constexpr const char* kMfaUser = "mfa";
    static constexpr const char* kTotpSecretBase32 = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    // The access token of a session signed in by `credentialType` ("password", "email_code", ...).
    static QString accessToken(const QString& credentialType);
    // The six-digit TOTP code of `secretBase32` at `unixSeconds`.
    static QString totpCode(const QString& secretBase32, qint64 unixSeconds);
};

// The folder of one test's artifacts, emptied when the test starts.
class Artifacts {
public:
    // <DORO_TEST_OUTPUT_DIR>/product/<suite.test>
    Artifacts();
    static QString root();

    QString dir() const { return dir_; }
    QString dataHome() const { return dir_ + QStringLiteral("/data"); }
    QString appData() const { return dataHome() + QStringLiteral("/doro"); }
    QString storeFile() const { return appData() + QStringLiteral("/kv_store/doro_store.json"); }
    QString logsDir() const { return appData() + QStringLiteral("/logs"); }
    QString consoleFile() const { return dir_ + QStringLiteral("/console.txt"); }

    // Remembers a secret the test used; the scans look for it.
    void addSecret(const QString& secret);
    QStringList secrets() const { return secrets_; }

private:
    QString dir_;
    QStringList secrets_;
};

// Copies everything written to this process's stdout and stderr into a file, still passing it on.
class ConsoleTee {
public:
    explicit ConsoleTee(const QString& file);
    ~ConsoleTee();
    ConsoleTee(const ConsoleTee&) = delete;
    ConsoleTee& operator=(const ConsoleTee&) = delete;

private:
    int savedOut_ = -1, savedErr_ = -1, readEnd_ = -1;
    int file_ = -1;
    std::thread pump_;
};

// The demo manager program: `fake_manager --demo --control --record <file>`.
class DemoManager {
public:
    DemoManager(const Artifacts& artifacts, QString name = QStringLiteral("manager"));
    ~DemoManager();

    // On `port` (0: an ephemeral one); false when it does not listen within a few seconds.
    bool start(int port = 0);
    void stop();  // SIGTERM, as an operator would
    void kill();  // SIGKILL: connections cut with no goodbye
    bool running() const;

    int port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // A control command (manager_control.h), answered before this returns.
    bool command(const QString& line);

    // The calls received so far, "Method" or "Method auth", in order (every start of this object).
    QStringList calls() const;
    int callCount(const QString& method) const;

private:
    QString readSome(int waitMs);

    QString name_;
    QString recordFile_, consoleFile_;
    std::unique_ptr<QProcess> process_;
    QString output_;
    int port_ = 0;
};

// The longest time the UI thread's event loop did not turn, measured by a 1 ms timer's gaps. It
// counts whatever runs on that thread: the app's work and the test's own steps (clicks, finds).
class UiWatchdog : public QObject {
public:
    UiWatchdog();
    void start();
    void stop();
    qint64 longestBlockMs() const { return longest_; }
    // The longest block since the previous call (or the start), for one step of a journey.
    qint64 takeStepLongestMs();

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
    qint64 stepLongest_ = 0;
};

// A hit of a secret in a file.
struct SecretHit {
    QString file;
    QString secret;
    int line = 0;
};

// Looks for every secret in every file under `paths` (files or folders, recursively); a code
// (digits only) counts only where no digit touches it. Skipped: the secrets lists themselves and
// the demo manager's own output (it prints the demo account for people).
QList<SecretHit> scanForSecrets(const QStringList& paths, const QStringList& secrets);
QString describe(const QList<SecretHit>& hits);

// Fixed secrets of the demo: passwords, codes, tokens and TOTP secrets the suite uses.
QStringList demoSecrets();

// The product in this process: host window + app module + plug-ins.
class Product {
public:
    explicit Product(Artifacts& artifacts);
    ~Product();

    // The data home the product uses (the artifacts' data folder unless set).
    void setDataHome(const QString& dir) { dataHome_ = dir; }
    QString appData() const { return dataHome() + QStringLiteral("/doro"); }
    // Sets the data home and starts the host window; false when the window cannot be created.
    bool start(const QStringList& arguments = {});
    void quit();
    host::HostWindow* window() const { return window_.get(); }

    // Controls by automation id; "visible" means shown on screen now.
    QWidget* find(const QString& id) const;
    QWidget* findVisible(const QString& id) const;
    // Waits (bounded, pumping events) for a visible control; on failure the test fails with the
    // visible automation ids.
    QWidget* waitFor(const QString& id, int ms = 15000);
    bool waitUntil(const std::function<bool()>& done, int ms = 15000);
    bool waitGone(const QString& id, int ms = 15000);
    void click(const QString& id);
    void click(QWidget* widget);
    // Types into the line edit of the control `id` (it or its first visible QLineEdit child).
    void type(const QString& id, const QString& text, bool clearFirst = true);
    QLineEdit* edit(const QString& id) const;
    // The texts of the visible labels under `id` (or the whole window), joined by new lines.
    QString textOf(const QString& id = {}, QWidget* root = nullptr) const;
    QStringList visibleIds() const;
    void settle(int ms = 50);
    void screenshot(const QString& name) const;

    // The store file as JSON (empty when missing or unreadable).
    QJsonObject store() const;
    // A value of the secure store (QtKeychain service "doro"), none when missing or unreachable.
    std::optional<QString> secureValue(const QString& key) const;
    // Every log file's text.
    QString logs() const;

    qint64 longestUiBlockMs() const { return watchdog_.longestBlockMs(); }
    qint64 takeStepUiBlockMs() { return watchdog_.takeStepLongestMs(); }
    // Starts the watchdog again after stopWatchdog() (its figures start over).
    void startWatchdog() { watchdog_.start(); }
    // Stops the UI-thread watchdog (its 1 ms timer), e.g. before measuring an idle client.
    void stopWatchdog() { watchdog_.stop(); }

private:
    QString dataHome() const { return dataHome_.isEmpty() ? artifacts_.dataHome() : dataHome_; }

    Artifacts& artifacts_;
    QString dataHome_;
    std::unique_ptr<host::HostWindow> window_;
    UiWatchdog watchdog_;
};

// Journey end: prints the longest UI-thread block and fails the test on any secret found in its
// logs, store files and console output.
void finishJourney(Product& product, Artifacts& artifacts, const QString& journey);

}  // namespace product
