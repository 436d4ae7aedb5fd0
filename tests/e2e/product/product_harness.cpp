/*
 * Runs the product's window inside the test process against a separate manager program, drives it
 * with synthetic mouse and key events, and checks what it leaves on disk. The artifacts folder
 * must exist first, because the console copy, the manager's record and the product's data are
 * written under it. Waiting is mostly done by turning the event loop in short slices, so the
 * product keeps working while a test waits and the watchdog can time gaps between turns. Secrets
 * collected during a test are searched for at its end in the files it produced.
 */
#include "product_harness.h"

#include "pump.h"

#include "host/platform/platform.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace product {

namespace {

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Each character adds five bits and a byte is taken out once eight are held: "JB" is 9 and 1, so
// the buffer is 289 with ten bits, and 289 >> 2 gives 72, "H". Left-over bits are dropped. Case
// does not matter, but padding, blanks or other characters outside the alphabet give no result;
// empty text gives an empty key.
std::optional<QByteArray> base32Decode(const QString& text) {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (QChar c : text) {
        const qsizetype v = alphabet.indexOf(c.toUpper());
        if (v < 0) return std::nullopt;
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// The result becomes a folder name. Outside a running test there is no test info, so a fixed name
// stands in.
QString testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name())
                : QStringLiteral("outside-a-test");
}

// Turns the event loop for `ms` without sleeping the thread (QTest::qWait sleeps between turns,
// which the watchdog would count as a block).
void pumpFor(int ms) { dorotest::pumpFor(ms); }

QString outputRoot() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    return dir + QStringLiteral("/product");
}

}  // namespace

// ----- Demo -----

QString Demo::accessToken(const QString& credentialType) {
    // Header and signature are constant, so a credential type always yields the same token and
    // demoSecrets() can list the tokens before any sign-in happens.
    const QByteArray payload = "{\"sub\":\"demo-account\",\"credential_type\":\"" + credentialType.toUtf8() + "\"}";
    return QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.") + QString::fromLatin1(base64Url(payload)) +
           QStringLiteral(".ZGVtby1zaWduYXR1cmU");
}

// Returns an empty string when the secret is not valid base32. Times within one 30-second step
// share a code: seconds 30 to 59 all use counter 1.
QString Demo::totpCode(const QString& secretBase32, qint64 unixSeconds) {
    const std::optional<QByteArray> key = base32Decode(secretBase32);
    if (!key) return {};
    QByteArray counter(8, '\0');
    // The MAC is taken over the counter as eight big-endian bytes; the machine's own byte order
    // would give different codes.
    qToBigEndian<quint64>(quint64(unixSeconds / 30), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, *key, QCryptographicHash::Sha1);
    // The low four bits of the last byte choose where the code is read. The offset is at most 15
    // and a SHA-1 MAC has 20 bytes, so offset + 3 stays in range.
    const int offset = mac.at(mac.size() - 1) & 0x0F;
    // The top bit is masked off, leaving a 31-bit number. The other bytes go through quint8
    // because a negative char would be sign-extended and overwrite the higher bits.
    const quint32 binary = (quint32(mac.at(offset) & 0x7F) << 24) | (quint32(quint8(mac.at(offset + 1))) << 16) |
                           (quint32(quint8(mac.at(offset + 2))) << 8) | quint32(quint8(mac.at(offset + 3)));
    // Leading zeros belong to the code: a remainder of 1234 becomes "001234".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

QStringList demoSecrets() {
    QStringList s{QString::fromLatin1(Demo::kPassword), QString::fromLatin1(Demo::kRefreshToken),
                  QString::fromLatin1(Demo::kTotpSecretBase32), QString::fromLatin1(Demo::kCode),
                  // the TOTP secret the demo's set-up hands out
                  QStringLiteral("JBSWY3DPEHPK3PXP")};
    // A sign-in method missing from this list would leave its token out of the scan, unless the
    // secure store still holds it when finishJourney() runs.
    for (const char* type : {"password", "email_code", "phone_code", "totp", "mfa"}) {
        const QString token = Demo::accessToken(QString::fromLatin1(type));
        s << token << token.section(QLatin1Char('.'), 1, 1);  // the payload alone is as telling
    }
    return s;
}

// ----- Artifacts -----

Artifacts::Artifacts() : dir_(outputRoot() + QLatin1Char('/') + testName()) {
    // Emptying the folder first matters because several files in it are opened for appending and
    // would otherwise carry over an earlier run. The folder must be made again before addSecret(),
    // which writes into it.
    QDir(dir_).removeRecursively();
    QDir().mkpath(dir_);
    for (const QString& s : demoSecrets()) addSecret(s);
}

QString Artifacts::root() { return outputRoot(); }

// Keeps the list in memory and secrets.txt in step: a secret goes to both once, and empty or
// repeated ones are ignored.
void Artifacts::addSecret(const QString& secret) {
    if (secret.isEmpty() || secrets_.contains(secret)) return;
    secrets_ << secret;
    QFile f(dir_ + QStringLiteral("/secrets.txt"));
    if (f.open(QIODevice::Append | QIODevice::Text)) f.write(secret.toUtf8() + '\n');
}

// ----- ConsoleTee -----

ConsoleTee::ConsoleTee(const QString& file) {
    // Text already buffered belongs to the original output, so it is flushed before the
    // descriptors change.
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    // Without a pipe nothing is redirected; readEnd_ stays -1, which tells the destructor there is
    // nothing to undo.
    if (pipe(fds) != 0) return;
    file_ = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    // Once both streams point at the pipe, the extra write end is closed. If it stayed open, the
    // pump would never read to the end and the destructor would wait forever in join().
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // Set before the thread starts, since the thread reads it at once.
    readEnd_ = fds[0];
    pump_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
            if (n <= 0) break;
            // Write results are looked at only to be dropped. A failed write must not stop the
            // loop: a pipe nobody drains fills up and blocks whoever prints next.
            if (file_ >= 0 && ::write(file_, buffer, size_t(n)) < 0) {}
            if (::write(savedOut_, buffer, size_t(n)) < 0) {}
        }
    });
}

// Restores the original output. The pump ends only when the last copy of the write end closes,
// including one inherited by a child process, so such a child has to be gone before this runs.
ConsoleTee::~ConsoleTee() {
    if (readEnd_ < 0) return;
    // Flushed while the streams still lead to the pipe, so the last buffered text reaches the file
    // too.
    std::fflush(stdout);
    std::fflush(stderr);
    // Both write ends go back to the saved descriptors: the pump reads to the end and stops.
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    // The thread uses the descriptors closed below, so it has to finish first.
    pump_.join();
    ::close(readEnd_);
    ::close(savedOut_);
    ::close(savedErr_);
    if (file_ >= 0) ::close(file_);
}

// ----- DemoManager -----

DemoManager::DemoManager(const Artifacts& artifacts, QString name)
    : name_(std::move(name)),
      recordFile_(artifacts.dir() + QLatin1Char('/') + name_ + QStringLiteral("-calls.txt")),
      consoleFile_(artifacts.dir() + QLatin1Char('/') + name_ + QStringLiteral("-output.txt")) {}

DemoManager::~DemoManager() { stop(); }

// Moves whatever the manager has printed into output_ and its output file, and returns the new
// part. With 0 it does not turn the event loop, which suits collecting the rest after the process
// has ended.
QString DemoManager::readSome(int waitMs) {
    if (!process_) return {};
    // Waits on the event loop, not on the pipe: the product keeps running meanwhile.
    if (waitMs > 0 && !process_->bytesAvailable()) pumpFor(waitMs);
    // Events handled during the wait may have led to stop() or kill(), which drop the process.
    if (!process_) return {};
    const QString more = QString::fromUtf8(process_->readAllStandardOutput());
    if (!more.isEmpty()) {
        QFile f(consoleFile_);
        if (f.open(QIODevice::Append)) f.write(more.toUtf8());
    }
    output_ += more;
    return more;
}

// Replaces a manager that is still running. Success means its listening line was seen; an early
// exit or ten seconds without that line gives false, and the process object then stays until the
// next start(), stop() or kill().
bool DemoManager::start(int port) {
    stop();
    process_ = std::make_unique<QProcess>();
    // Both streams are merged so that the listening line and command replies are found whichever
    // one carries them.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--demo"), QStringLiteral("--control"), QStringLiteral("--record"), recordFile_};
    if (port > 0) args << QStringLiteral("--port") << QString::number(port);
    if (const QString peer = qEnvironmentVariable("DORO_DEMO_PEER"); !peer.isEmpty())
        args << QStringLiteral("--demo-peer") << peer;
    // The manager goes with this process, also when it is killed.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_->start(qEnvironmentVariable("DORO_FAKE_MANAGER"), args);
    if (!process_->waitForStarted(5000)) return false;
    // Text from an earlier start must go, or its listening line would match at once and give the
    // old port.
    output_.clear();
    QElapsedTimer t;
    t.start();
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    while (t.elapsed() < 10000) {
        readSome(10);
        const auto m = listening.match(output_);
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            return true;
        }
        if (process_->state() != QProcess::Running) return false;
    }
    return false;
}

// Asks the process to end and kills it if it is still there after five seconds. port_ is kept, as
// in kill(), so start(port()) can bring the manager back at the same address.
void DemoManager::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) process_->kill();
        process_->waitForFinished(2000);
    }
    // The last output has to be read before the process object goes, because its buffer goes with
    // it.
    readSome(0);
    process_.reset();
}

void DemoManager::kill() {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
    readSome(0);
    process_.reset();
}

bool DemoManager::running() const { return process_ && process_->state() == QProcess::Running; }

// Sends one line and waits up to five seconds for the manager to echo it as done. A refusal, a
// timeout or a manager that is not running gives false.
bool DemoManager::command(const QString& line) {
    if (!running()) return false;
    // The line break is part of the match, so the reply to a command ending in 10 is not taken for
    // one ending in 1.
    const QString done = QStringLiteral("done: ") + line + QLatin1Char('\n');
    // The search starts at the present end of the output, so the reply to an earlier, identical
    // command does not count.
    const qsizetype from = output_.size();
    process_->write(line.toUtf8() + '\n');
    process_->waitForBytesWritten(2000);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        readSome(10);
        if (output_.indexOf(done, from) >= 0) return true;
        if (output_.indexOf(QStringLiteral("not a command: ") + line, from) >= 0) return false;
    }
    return false;
}

QStringList DemoManager::calls() const {
    QFile f(recordFile_);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Compares the first word only, so "Method" and "Method auth" both count while a longer method
// name does not.
int DemoManager::callCount(const QString& method) const {
    int n = 0;
    for (const QString& c : calls())
        if (c.section(QLatin1Char(' '), 0, 0) == method) ++n;
    return n;
}

// ----- UiWatchdog -----

UiWatchdog::UiWatchdog() {
    // Qt's default timer type may shift ticks to save wake-ups, and that shift would look like a
    // blocked thread.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        const qint64 gap = sinceTick_.restart();
        // One millisecond of each gap is the timer's own interval: ticks 251 ms apart mean a block
        // of 250 ms.
        if (gap - 1 > longest_) longest_ = gap - 1;
        if (gap - 1 > stepLongest_) stepLongest_ = gap - 1;
    });
}

qint64 UiWatchdog::takeStepLongestMs() {
    // A gap still open counts too.
    const qint64 open = timer_.isActive() ? sinceTick_.elapsed() - 1 : 0;
    // The open gap is reported but not closed. If 40 ms have passed since the last tick this step
    // gets at least 39, and when the tick comes at 60 ms the next step gets 59.
    const qint64 step = std::max(stepLongest_, open);
    stepLongest_ = 0;
    return step;
}

// The elapsed timer has to run before the first tick, which measures from it.
void UiWatchdog::start() {
    longest_ = 0;
    stepLongest_ = 0;
    sinceTick_.start();
    timer_.start();
}

void UiWatchdog::stop() { timer_.stop(); }

// ----- secrets scan -----

QList<SecretHit> scanForSecrets(const QStringList& paths, const QStringList& secrets) {
    // Folders are expanded to their files, hidden ones included; a path that does not exist adds
    // nothing.
    QStringList files;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isFile()) {
            files << info.absoluteFilePath();
        } else if (info.isDir()) {
            QDirIterator it(p, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) files << it.next();
        }
    }
    QList<SecretHit> hits;
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        if (name == QLatin1String("secrets.txt") || name.endsWith(QLatin1String("-output.txt"))) continue;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        for (const QString& secret : secrets) {
            // Very short secrets would turn up by chance in ordinary text. A six-digit code is
            // just long enough to be searched for.
            if (secret.size() < 6) continue;
            const QByteArray needle = secret.toUtf8();
            const bool code = digits.match(secret).hasMatch();
            // A code inside a longer number is passed over and the search goes on one byte later:
            // "123456" is no hit in "91234567", but a separate "123456" further on is.
            for (qsizetype at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1)) {
                if (code) {
                    const auto isDigit = [&](qsizetype i) {
                        return i >= 0 && i < bytes.size() && bytes.at(i) >= '0' && bytes.at(i) <= '9';
                    };
                    if (isDigit(at - 1) || isDigit(at + needle.size())) continue;
                }
                // The line number is the count of line breaks before the hit plus one. The first
                // hit per secret and file is enough, so the search moves to the next secret.
                hits.append({file, secret, int(bytes.left(at).count('\n')) + 1});
                break;
            }
        }
    }
    return hits;
}

QString describe(const QList<SecretHit>& hits) {
    QStringList lines;
    for (const SecretHit& h : hits) {
        // The secret itself is not repeated: its length and first characters name it.
        lines << QStringLiteral("%1:%2: a secret of %3 characters starting \"%4\"")
                     .arg(h.file)
                     .arg(h.line)
                     .arg(h.secret.size())
                     .arg(h.secret.left(3));
    }
    return lines.join(QLatin1Char('\n'));
}

// ----- Product -----

Product::Product(Artifacts& artifacts) : artifacts_(artifacts) {}

Product::~Product() { quit(); }

bool Product::start(const QStringList& arguments) {
    host::platform::initProcess();  // as `doro` does before anything else
    // Set before the window is built, so that code reading it during start-up finds the test's
    // folder. It applies to the whole process and stays set after quit().
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    QDir().mkpath(dataHome());
    window_ = std::make_unique<host::HostWindow>(
        engine::EngineProject::fromProgramDir(qEnvironmentVariable("DORO_OUT_DIR"), arguments));
    const bool created = window_->create(QStringLiteral("doro"), QPoint(10, 10), QSize(1280, 720));
    // From the first event-loop turn on, as in `doro`, whose window is created (and the app module
    // loaded) before its event loop runs.
    watchdog_.start();
    return created;
}

// Can be called repeatedly, and the destructor calls it too. The watchdog stops first so that
// tearing down the window is not counted as a block; the short settle gives events left by the
// teardown a turn.
void Product::quit() {
    watchdog_.stop();
    if (!window_) return;
    window_.reset();
    settle(20);
}

// Returns a hidden control as well. Beyond the main window's children it compares only the
// top-level widgets themselves, not what they contain; findVisible() looks inside those too.
QWidget* Product::find(const QString& id) const {
    if (!window_) return nullptr;
    if (QWidget* w = window_->findChild<QWidget*>(id)) return w;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == id) return top;
    return nullptr;
}

QWidget* Product::findVisible(const QString& id) const {
    if (!window_) return nullptr;
    // Several widgets can carry the same id, for instance on a hidden and a shown page, so each
    // match is tried until one is visible.
    for (QWidget* w : window_->findChildren<QWidget*>(id))
        if (w->isVisible()) return w;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == id && top->isVisible()) return top;
        for (QWidget* w : top->findChildren<QWidget*>(id))
            if (w->isVisible()) return w;
    }
    return nullptr;
}

QStringList Product::visibleIds() const {
    QStringList ids;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        // Names starting with "qt_" are Qt's internal parts of a widget and would only clutter a
        // failure message.
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisible() && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                ids << w->objectName();
    }
    ids.removeDuplicates();
    return ids;
}

void Product::settle(int ms) { pumpFor(ms); }

// The condition is tested before the clock, so one that already holds succeeds even with 0 ms, and
// one met during the last turn still counts. It may run many times and should be cheap and
// repeatable.
bool Product::waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        pumpFor(10);
    }
    return true;
}

QWidget* Product::waitFor(const QString& id, int ms) {
    QWidget* found = nullptr;
    if (waitUntil([&] { return (found = findVisible(id)) != nullptr; }, ms)) return found;
    // This failure does not end the test, so callers have to check for null. The picture is saved
    // in the artifacts folder.
    ADD_FAILURE() << "no visible " << id.toStdString() << "; visible: " << visibleIds().join(' ').toStdString();
    screenshot(QStringLiteral("missing-") + id);
    return nullptr;
}

// Also true at once when the control never appeared or there is no window. A timeout is only
// returned, not recorded as a failure.
bool Product::waitGone(const QString& id, int ms) {
    return waitUntil([&] { return findVisible(id) == nullptr; }, ms);
}

// The click lands on the deepest child the control shows at its centre (a row's tap area), as a
// pointer's would.
void Product::click(QWidget* w) {
    if (!w) return;
    const QPoint centre = w->rect().center();
    QWidget* target = w->childAt(centre);
    if (!target) target = w;
    // The centre is converted to the child's own coordinates: with a centre of (50, 20) and a
    // child placed at (20, 10), the click goes to (30, 10).
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w, centre));
    settle(30);
}

void Product::click(const QString& id) {
    QWidget* w = waitFor(id);
    // The assertion leaves only this function; the calling test carries on with its next step.
    ASSERT_NE(w, nullptr) << id.toStdString();
    click(w);
}

QLineEdit* Product::edit(const QString& id) const {
    QWidget* w = findVisible(id);
    if (!w) return nullptr;
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
    const QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
    for (QLineEdit* e : edits)
        if (e->isVisible()) return e;
    // A code input types into a field it keeps out of sight.
    return edits.isEmpty() ? nullptr : edits.first();
}

void Product::type(const QString& id, const QString& text, bool clearFirst) {
    QWidget* w = waitFor(id);
    ASSERT_NE(w, nullptr) << id.toStdString();
    QWidget* target = edit(id);
    if (!target) {
        // A multi-line field.
        target = qobject_cast<QPlainTextEdit*>(w);
        if (!target) target = w->findChild<QPlainTextEdit*>();
    }
    ASSERT_NE(target, nullptr) << id.toStdString();
    // A field kept out of sight cannot be clicked, so focus is also set directly.
    if (target->isVisible()) QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    target->setFocus();
    // Clearing by keys makes the field go through the same editing steps as for a person.
    if (clearFirst) {
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Backspace);
    }
    QTest::keyClicks(target, text);
    settle(30);
}

// A given widget wins over the id. Labels come before buttons whatever their place on screen, and
// the root's own text is taken even when it is hidden.
QString Product::textOf(const QString& id, QWidget* under) const {
    QWidget* root = under ? under : id.isEmpty() ? window_.get() : findVisible(id);
    if (!root) return {};
    QStringList texts;
    if (auto* l = qobject_cast<QLabel*>(root)) texts << l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(root)) texts << b->text();
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty()) texts << b->text();
    return texts.join(QLatin1Char('\n'));
}

void Product::screenshot(const QString& name) const {
    if (!window_) return;
    window_->grab().save(artifacts_.dir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QJsonObject Product::store() const {
    QFile f(appData() + QStringLiteral("/kv_store/doro_store.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

std::optional<QString> Product::secureValue(const QString& key) const {
    QKeychain::ReadPasswordJob job(QStringLiteral("doro"));
    // The job lives on the stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setKey(key);
    QEventLoop loop;
    // Connected before the job starts so that its end cannot be missed; the timer bounds the wait
    // if the keyring does not answer. The product's events keep running in this loop.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() != QKeychain::NoError) return std::nullopt;
    return job.textData();
}

QString Product::logs() const {
    QString all;
    // Files come in directory order, not by time, and subfolders are not read.
    QDirIterator it(appData() + QStringLiteral("/logs"), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
    }
    return all;
}

void finishJourney(Product& product, Artifacts& artifacts, const QString& journey) {
    // Tokens the secure store holds now are secrets too, whatever form the manager gave them.
    for (const char* key : {"accessToken", "refreshToken"}) {
        // Must come before the scan, which searches for the list as it stands at that moment.
        if (const auto v = product.secureValue(QString::fromLatin1(key))) artifacts.addSecret(*v);
    }
    const qint64 block = product.longestUiBlockMs();
    std::fflush(stdout);
    std::fflush(stderr);
    std::printf("[journey] %s: longest UI-thread block %lld ms\n", qPrintable(journey), static_cast<long long>(block));
    std::fflush(stdout);
    // This file lies above the single test folders, so it gathers a line per journey and is not
    // emptied when a test starts.
    QFile summary(Artifacts::root() + QStringLiteral("/ui_blocks.txt"));
    if (summary.open(QIODevice::Append | QIODevice::Text))
        summary.write(QStringLiteral("%1 %2\n").arg(journey).arg(block).toUtf8());
    // The product's data is named separately because setDataHome() can place it outside the
    // artifacts folder.
    const QList<SecretHit> hits = scanForSecrets({artifacts.dir(), product.appData()}, artifacts.secrets());
    EXPECT_TRUE(hits.isEmpty()) << describe(hits).toStdString();
}

}  // namespace product
