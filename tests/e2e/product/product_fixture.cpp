// The steps the product's journeys and benchmarks share.
#include "product_fixture.h"

namespace product {

void ProductTest::signInByPassword(const QString& user, const QString& password) {
    app->click(QStringLiteral("login.more.username"));
    ASSERT_NE(app->waitFor(QStringLiteral("login.username.section")), nullptr);
    app->type(QStringLiteral("login.username.input"), user);
    app->type(QStringLiteral("login.password.input"), password);
    app->click(QStringLiteral("login.submit.button"));
    // A first sign-in asks for the terms first and then goes on.
    if (app->waitUntil([&] { return app->findVisible(QStringLiteral("login.privacy.agree")) != nullptr; }, 3000))
        app->click(QStringLiteral("login.privacy.agree"));
}

void ProductTest::startSignedIn() {
    startOnSignIn();
    signInByPassword(QString::fromLatin1(Demo::kUser), QString::fromLatin1(Demo::kPassword));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home")), nullptr);
}

void ProductTest::openRail(const QString& item) {
    app->click(item);
    ASSERT_TRUE(app->waitUntil([&] {
        QWidget* panel = app->findVisible(QStringLiteral("home.side_panel"));
        return panel && !panel->accessibleDescription().isEmpty();
    })) << item.toStdString();
}

}  // namespace product
