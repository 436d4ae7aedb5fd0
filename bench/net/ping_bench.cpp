// Ping round trip through the manager client's whole path versus the bare generated stub.
//   BM_BareStub/1        one blocking call at a time from a plain thread
//   BM_BareStub/200      200 callback calls in flight, waited for on a plain thread
//   BM_ClientPath/1      apiCall -> bridge -> coroutine resumed on the Qt thread, one at a time
//   BM_ClientPath/200    200 apiCall tasks in flight on the Qt thread
// The ratio ClientPath / BareStub per row is the figure to watch (target: under 1.5).
#include "fake_manager.h"

#include "shared/net/grpc_channel.h"
#include "shared/net/grpc_client.h"
#include "shared/net/linked_wire.h"
#include "shared/net/manager_wire.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/base_repository.h"

#include "kit/log.h"

#include "manager/v25/client.grpc.pb.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <mutex>

namespace pb = manager::v25::client;

namespace {

fake::FakeManager* g_manager = nullptr;
net::GrpcClient* g_client = nullptr;

class PingRepository : public net::BaseRepository {
public:
    using BaseRepository::BaseRepository;
    QCoro::Task<net::ApiResult<pb::Empty>> ping() {
        return apiCall<pb::Empty>(net::MethodRule::get("Ping"),
                                  [](net::DoroClientStub& stub, net::CallOptions options) {
                                      return stub.ping(pb::Empty(), std::move(options));
                                  });
    }
};

// What the client needs of the app: fixed tokens, plaintext, nothing else.
class BenchApp : public net::TokenStore,
                 public net::ConnectionMemory,
                 public net::ManagerConfigLoader,
                 public net::VersionGate,
                 public net::LanguageInfo {
public:
    QString accessToken() const override { return QStringLiteral("bench-token"); }
    QString refreshToken() const override { return QStringLiteral("bench-refresh"); }
    void updateTokens(const QString&, const QString&) override {}
    std::optional<bool> useTls(const QString&) const override { return false; }
    void setUseTls(const QString&, bool) override {}
    QString lastConnection() const override { return {}; }
    QCoro::Task<> load(QString) override { co_return; }
    QString appVersion() const override { return QStringLiteral("1.0.0"); }
    std::optional<net::VersionLimits> limits() const override { return std::nullopt; }
    net::GrpcInitErrorType verdict(const QString&, const net::VersionLimits&) const override {
        return net::GrpcInitErrorType::compatible;
    }
    QString setting() const override { return QStringLiteral("en"); }
    bool appIsChinese() const override { return false; }
    QString deviceLanguage() const override { return QStringLiteral("en"); }
    QString translate(const QString& key) const override { return key; }

    net::NetServices services() {
        net::NetServices s;
        s.tokens = this;
        s.connections = this;
        s.configLoader = this;
        s.versionGate = this;
        s.language = this;
        return s;
    }
};

void BM_BareStub(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto channel = grpc::CreateChannel(g_manager->address(), grpc::InsecureChannelCredentials());
    auto stub = pb::DoroClient::NewStub(channel);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        if (n == 1) {
            grpc::ClientContext ctx;
            pb::Empty req, resp;
            if (!stub->Ping(&ctx, req, &resp).ok()) state.SkipWithError("ping failed");
            continue;
        }
        std::mutex m;
        std::condition_variable cv;
        int left = n;
        std::vector<std::unique_ptr<grpc::ClientContext>> ctxs(n);
        std::vector<pb::Empty> reqs(n), resps(n);
        for (int i = 0; i < n; ++i) {
            ctxs[i] = std::make_unique<grpc::ClientContext>();
            stub->async()->Ping(ctxs[i].get(), &reqs[i], &resps[i], [&](grpc::Status) {
                std::lock_guard lock(m);
                if (--left == 0) cv.notify_one();
            });
        }
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return left == 0; });
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ClientPath(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    PingRepository repo(g_client);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        auto run = [&]() -> QCoro::Task<int> {
            std::vector<QCoro::Task<net::ApiResult<pb::Empty>>> calls;
            calls.reserve(n);
            for (int i = 0; i < n; ++i) calls.push_back(repo.ping());
            int ok = 0;
            for (auto& c : calls) ok += (co_await c).isSuccess ? 1 : 0;
            co_return ok;
        };
        if (QCoro::waitFor(run()) != n) state.SkipWithError("ping failed");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_BareStub)->Arg(1)->Arg(200)->UseRealTime();
BENCHMARK(BM_ClientPath)->Arg(1)->Arg(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    net::ManagerWire::use(net::linkedWire());
    kit::setLogSink([](kit::LogLevel, const QString&, const QString&) {});  // keep the console for results
    BenchApp benchApp;

    fake::FakeManager manager;
    if (!manager.start()) return 1;
    g_manager = &manager;
    net::GrpcClient client(benchApp.services());
    g_client = &client;
    if (QCoro::waitFor(client.initializeGrpcFromAddress(QString::fromStdString(manager.address()), false)) !=
        net::GrpcInitErrorType::success)
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
