// Passkey credential store: the UI thread's longest stall.
//   BM_CredentialStoreLag: 1,000 credential writes, each followed by the two reads a
//     registration and a sign-in make (by relying party, by key id), through the database layer
//     (statements on its own thread, results awaited on the UI thread), and the same statements
//     run with QtSql on the UI thread, one write and its reads per event-loop turn. Reports the
//     longest gap between two turns of the UI event loop for each, and ui_thread / database_layer.

#include "shared/common/database/database.h"
#include "shared/modules/passkey/credential_store.h"
#include "shared/modules/passkey/local_credential.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kCredentials = 1000;

doro::LocalCredential credential(int i) {
    doro::LocalCredential c;
    c.rpId = QStringLiteral("example.com");
    c.username = QStringLiteral("user%1").arg(i % 10);
    c.keyPairAlias = QStringLiteral("webauthn-prefix-%1").arg(i);
    c.keyId = QByteArray::number(i).rightJustified(32, 'k');
    c.userHandle = QByteArray::number(i).rightJustified(16, 'u');
    return c;
}

// The longest gap between two turns of the UI event loop while `work` runs, in milliseconds.
// A zero timer fires once per turn; `work` is started on the first turn and quits the loop.
template <class Work>
double longestGapMs(Work work) {
    QEventLoop loop;
    QElapsedTimer sinceTurn;
    qint64 longestNs = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });
    sinceTurn.start();
    probe.start();
    QTimer::singleShot(0, [&] { work(loop); });
    loop.exec();
    probe.stop();
    return double(longestNs) / 1e6;
}

QCoro::Task<> throughLayer(doro::CredentialStore& store, QEventLoop& loop) {
    for (int i = 0; i < kCredentials; ++i) {
        co_await store.insert(credential(i));
        const auto listed = co_await store.listByRpId(QStringLiteral("example.com"));
        const auto found = co_await store.findByKeyId(credential(i).keyId);
        benchmark::DoNotOptimize(listed.size());
        benchmark::DoNotOptimize(found.has_value());
    }
    loop.quit();
}

double databaseLayerGap(const QString& path) {
    auto database = std::make_shared<doro::Database>(path);
    QCoro::waitFor(database->open());
    doro::CredentialStore store(database);
    QCoro::waitFor(store.listByRpId(QStringLiteral("warm-up")));  // the schema, outside the measure
    std::optional<QCoro::Task<>> task;
    return longestGapMs([&](QEventLoop& loop) { task.emplace(throughLayer(store, loop)); });
}

double uiThreadGap(const QString& path) {
    const QString name = QStringLiteral("bench-ui-thread");
    double gap = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS credential (_id INTEGER PRIMARY KEY AUTOINCREMENT, rp_id TEXT NOT NULL, "
            "username TEXT, key_pair_alias TEXT NOT NULL UNIQUE, key_id BLOB NOT NULL UNIQUE, user_handle BLOB, "
            "authentication_required INTEGER, strongbox_required INTEGER, key_use_counter INTEGER DEFAULT 1)"));
        QSqlQuery(db).exec(QStringLiteral("CREATE INDEX IF NOT EXISTS credential_rp_id ON credential (rp_id)"));
        QSqlQuery(db).exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS credential_rp_id_username ON credential (rp_id, username)"));
        int i = 0;
        QTimer step;
        step.setInterval(0);
        gap = longestGapMs([&](QEventLoop& loop) {
            QObject::connect(&step, &QTimer::timeout, [&] {
                const doro::LocalCredential c = credential(i);
                QSqlQuery insert(db);
                insert.prepare(QStringLiteral(
                    "INSERT INTO credential (rp_id, username, key_pair_alias, key_id, user_handle, "
                    "authentication_required, strongbox_required, key_use_counter) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
                for (const QVariant& v :
                     QVariantList{c.rpId, c.username, c.keyPairAlias, c.keyId, c.userHandle, 1, 0, c.keyUseCounter})
                    insert.addBindValue(v);
                insert.exec();
                QSqlQuery list(db);
                list.prepare(QStringLiteral("SELECT %1 FROM credential WHERE rp_id = ? ORDER BY _id")
                                 .arg(QLatin1String(doro::kCredentialColumns)));
                list.addBindValue(c.rpId);
                list.exec();
                int rows = 0;
                while (list.next()) ++rows;
                QSqlQuery find(db);
                find.prepare(QStringLiteral("SELECT %1 FROM credential WHERE key_id = ?")
                                 .arg(QLatin1String(doro::kCredentialColumns)));
                find.addBindValue(c.keyId);
                find.exec();
                benchmark::DoNotOptimize(rows);
                benchmark::DoNotOptimize(find.next());
                if (++i >= kCredentials) {
                    step.stop();
                    loop.quit();
                }
            });
            step.start();
        });
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return gap;
}

void BM_CredentialStoreLag(benchmark::State& state) {
    double layer = 0;
    double ui = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        QTemporaryDir dir;
        layer = std::max(layer, databaseLayerGap(dir.filePath(QStringLiteral("layer/webauthn.db"))));
        ui = std::max(ui, uiThreadGap(dir.filePath(QStringLiteral("ui.db"))));
    }
    state.counters["database_layer_longest_gap_ms"] = layer;
    state.counters["ui_thread_longest_gap_ms"] = ui;
    state.counters["ui_thread_over_database_layer"] = layer > 0 ? ui / layer : 0;
    state.counters["credentials"] = kCredentials;
}
BENCHMARK(BM_CredentialStoreLag)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
