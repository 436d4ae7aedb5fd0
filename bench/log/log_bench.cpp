// Logger benchmarks.
//   BM_LogThroughput: lines per second through level inference, sanitising, redaction, the
//     duplicate filter and the file write (from log() until the line is on disk).
//   BM_UiStall: 100,000 lines logged from the UI thread in slices of 100 or 1000 lines a turn,
//     as event handlers would; reports the longest gap between two turns of the UI event loop,
//     the slice's own log() calls included, until every line is on disk (target: 16 ms).

#include "shared/common/utils/log/log_utils.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <array>

namespace {

const std::array<QString, 8> kMessages = {
    QStringLiteral("Connect to host=10.0.0.%1:7926 port: 51820 ok"),
    QStringLiteral("\u2705 Tunnel up on peer 1.2.3.%1/32"),
    QStringLiteral("request timeout after %1 ms"),
    QStringLiteral("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.%1.sig sent"),
    QStringLiteral("隧道连接失败 %1"),
    QStringLiteral("heartbeat"),              // an INFO duplicate most of the time
    QStringLiteral("UDP probe send seq=%1"),  // noise, dropped at INFO
    QStringLiteral("{\"accessToken\":\"abc%1\",\"deviceId\":\"d\"} user refreshed"),
};

const std::array<QString, 4> kTags = {QStringLiteral("GrpcClient"), QStringLiteral("vpn.display"),
                                      QStringLiteral("refresh"), QStringLiteral("")};

QString message(int i) {
    const QString& m = kMessages[size_t(i) % kMessages.size()];
    return m.contains(QLatin1String("%1")) ? m.arg(i) : m;
}

void BM_LogThroughput(benchmark::State& state) {
    QTemporaryDir dir;
    doro::LogUtils logger(dir.path() + "/logs");
    logger.setConsoleEnabled(false);
    QCoro::waitFor(logger.initFileLogging());
    const int lines = int(state.range(0));
    int n = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        for (int i = 0; i < lines; ++i, ++n) logger.log(message(n), std::nullopt, kTags[size_t(n) % kTags.size()]);
        QCoro::waitFor(logger.waitForPendingWrites());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LogThroughput)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UiStall(benchmark::State& state) {
    constexpr int kLines = 100'000;
    const int slice = int(state.range(0));
    double worstMs = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        QTemporaryDir dir;
        doro::LogUtils logger(dir.path() + "/logs");
        logger.setConsoleEnabled(false);
        QEventLoop loop;
        QElapsedTimer sinceTurn;
        qint64 longestNs = 0;
        int logged = 0;
        // A zero timer fires once per event-loop turn: the gap between two firings is how long
        // the UI thread was busy elsewhere.
        QTimer turn;
        turn.setInterval(0);
        // The gap includes the slice itself: the caller's log() calls are UI-thread time too.
        QObject::connect(&turn, &QTimer::timeout, [&] {
            longestNs = std::max(longestNs, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
            for (int i = 0; i < slice && logged < kLines; ++i, ++logged)
                logger.log(message(logged), std::nullopt, kTags[size_t(logged) % kTags.size()]);
            if (logged >= kLines) {
                turn.stop();
                loop.quit();
            }
        });
        sinceTurn.start();
        turn.start();
        loop.exec();
        // Keep measuring turns while the queued lines are written.
        QTimer drainTurn;
        drainTurn.setInterval(0);
        QObject::connect(&drainTurn, &QTimer::timeout, [&] {
            longestNs = std::max(longestNs, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
        });
        sinceTurn.restart();
        drainTurn.start();
        QCoro::waitFor(logger.waitForPendingWrites());
        drainTurn.stop();
        worstMs = std::max(worstMs, double(longestNs) / 1e6);
    }
    state.counters["longest_stall_ms"] = worstMs;
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_UiStall)->Arg(100)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
