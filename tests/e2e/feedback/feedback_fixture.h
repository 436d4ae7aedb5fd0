#pragma once

#include "feedback_flows.h"
#include "repos_fixture.h"

#include "shared/net/repositories/feedback_repository.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>

namespace feedbacktest {

using namespace repostest;
using fake::FeedbackFlows;

// The text of the error a task ends with: a FeedbackApiException's message, a transport
// error's description, or none when the task succeeded.
template <class T>
std::optional<QString> failureOf(QCoro::Task<T> task) {
    auto wrap = [](QCoro::Task<T> t) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await t;
        } catch (const net::FeedbackApiException& e) {
            co_return e.message();
        } catch (const net::NetException& e) {
            co_return QStringLiteral("net: ") + e.error().toString();
        } catch (const std::exception& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrap(std::move(task)));
}

// A joined fake manager serving the feedback flows for the fixture's token, and a repository.
class FeedbackFixture : public ReposFixture {
protected:
    void SetUp() override {
        ReposFixture::SetUp();
        flows = std::make_shared<FeedbackFlows>(app.accessToken.toStdString());
        flows->install(*manager);
        repo = std::make_unique<net::GrpcFeedbackRepository>(client.get());
        ASSERT_TRUE(dir.isValid());
    }

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    std::shared_ptr<FeedbackFlows> flows;
    std::unique_ptr<net::GrpcFeedbackRepository> repo;
    QTemporaryDir dir;
};

}  // namespace feedbacktest
