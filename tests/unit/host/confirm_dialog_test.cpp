/*
 * Plays both ends of the "doro/native_dialog" channel: a question goes in from the app's side, a
 * real dialog opens on the native side, and simulated input answers it. The fixture's helpers are
 * used in that order: ask() sends and returns a slot at once, openedDialog() waits for the window,
 * and answerOf() waits for the slot to fill. All of it runs on one thread, so nothing moves until
 * a helper spins the event loop. The channel shows one dialog at a time, which is why the loops
 * wait for it to go before asking again.
 */
#include "host/channels/native_dialog_channel.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <optional>

namespace {

using hosttest::spinUntil;

// Integer midpoint in the dialog's own coordinates, which is what QTest::mouseClick expects.
QPoint centre(const host::DialogRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

class ConfirmDialogTest : public ::testing::Test {
protected:
    // Asks "showConfirm" from the app's side; the reply lands in the returned slot.
    std::shared_ptr<std::optional<engine::MethodResponse>> ask(const QVariant& arguments) {
        // The slot is shared between the caller and the callback, because the reply comes only
        // after ask() has returned. A local captured by reference would be gone by then.
        auto reply = std::make_shared<std::optional<engine::MethodResponse>>();
        engine::MethodChannel(hub.appSide(), "doro/native_dialog")
            .invokeMethod("showConfirm", arguments, [reply](const engine::MethodResponse& r) { *reply = r; });
        return reply;
    }
    // Returns null when the wait runs out, so callers assert on the pointer before they use it.
    host::ConfirmDialog* openedDialog() {
        spinUntil([&] { return channel.openDialog() != nullptr; });
        return channel.openDialog();
    }
    // Three outcomes stay apart: true, false, and nullopt for a call that got no reply in time.
    // Comparing the result with false therefore fails on a missing reply instead of passing by
    // accident.
    static std::optional<bool> answerOf(const std::shared_ptr<std::optional<engine::MethodResponse>>& reply) {
        if (!spinUntil([&] { return reply->has_value(); })) return std::nullopt;
        EXPECT_TRUE((*reply)->isSuccess());
        return (*reply)->value.toBool();
    }

    // Declared before the channel, whose initializer already needs the hub; it is also destroyed
    // after it.
    engine::MessengerHub hub;
    host::NativeDialogChannel channel{hub.nativeSide()};
};

const QVariantMap kQuestion{
    {"message", "Switch to the selected node?"}, {"confirmText", "Switch"}, {"cancelText", "Stay"}};

// Each row opens a fresh dialog, acts on it and checks the reply. "Enter" and "Tab then Enter"
// together pin the focus order: confirm has the focus at first, and one Tab moves it to cancel.
// The last two rows bypass the buttons, and even a dialog deleted outright must still answer
// false, or the app would wait for its reply without end.
TEST_F(ConfirmDialogTest, KeysClicksAndClosingAnswerTheCall) {
    using Action = std::function<void(host::ConfirmDialog*)>;
    const struct {
        const char* what;
        Action act;
        bool answer;
    } cases[] = {
        {"Enter", [](host::ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true},
        {"Tab then Enter",
         [](host::ConfirmDialog* d) {
             QTest::keyClick(d, Qt::Key_Tab);
             QTest::keyClick(d, Qt::Key_Return);
         },
         false},
        {"Escape", [](host::ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"click confirm",
         [](host::ConfirmDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, centre(d->dialogLayout().confirm)); },
         true},
        {"click close box",
         [](host::ConfirmDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, centre(d->dialogLayout().close)); },
         false},
        {"closed by the system", [](host::ConfirmDialog* d) { d->close(); }, false},
        {"destroyed", [](host::ConfirmDialog* d) { delete d; }, false},
    };
    for (const auto& c : cases) {
        auto reply = ask(kQuestion);
        host::ConfirmDialog* dialog = openedDialog();
        ASSERT_NE(dialog, nullptr) << c.what;
        EXPECT_EQ(dialog->objectName(), "host.confirmDialog");
        c.act(dialog);
        EXPECT_EQ(answerOf(reply), c.answer) << c.what;
        // The next row must not start before the old dialog is gone: openedDialog() would return
        // the old one, and a question asked meanwhile would go to a message box instead.
        ASSERT_TRUE(spinUntil([&] { return channel.openDialog() == nullptr; })) << c.what;
    }
}

// Covers no arguments, a list where a map belongs, and a map whose message is a number. In these
// cases the call still opens a dialog rather than failing, with the default labels.
TEST_F(ConfirmDialogTest, WithoutArgumentsTheDialogHasDefaultLabelsAndTheSmallestCard) {
    for (const QVariant& arguments : {QVariant(), QVariant(QStringList{"x"}), QVariant(QVariantMap{{"message", 5}})}) {
        auto reply = ask(arguments);
        host::ConfirmDialog* dialog = openedDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->confirmText(), "OK");
        EXPECT_EQ(dialog->cancelText(), "Cancel");
        EXPECT_EQ(dialog->dialogLayout().cardWidth, 420);
        EXPECT_EQ(dialog->dialogLayout().cardHeight, 184);
        // The window is 14 larger than the card in both directions: 420 + 14 = 434 and 184 + 14 =
        // 198.
        EXPECT_EQ(dialog->size(), QSize(434, 198));
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_EQ(answerOf(reply), false);
        spinUntil([&] { return channel.openDialog() == nullptr; });
    }
}

// Only one custom dialog can be open, so a question that arrives meanwhile falls back to a
// QMessageBox. The two calls are answered in both orders, to show that each answer reaches its own
// caller.
TEST_F(ConfirmDialogTest, ASecondQuestionGoesToAMessageBoxWhileTheFirstDialogStillAnswers) {
    auto first = ask(kQuestion);
    host::ConfirmDialog* dialog = openedDialog();
    ASSERT_NE(dialog, nullptr);
    auto second = ask(QVariantMap{{"message", "And this one?"}});
    ASSERT_TRUE(spinUntil([&] { return channel.openMessageBox() != nullptr; }));
    QMessageBox* box = channel.openMessageBox();
    EXPECT_EQ(box->windowTitle(), "DORO");
    EXPECT_EQ(box->text(), "And this one?");
    EXPECT_EQ(channel.openDialog(), dialog) << "the first dialog stays open";

    // The box does not hold the thread: the dialog still answers its own call first.
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(answerOf(first), true);
    // The second slot is still empty here because its box is open, so the Enter above went to the
    // first call alone.
    EXPECT_FALSE(second->has_value());
    box->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(answerOf(second), false);

    // Now the other way round: the box is answered first, then the dialog below it.
    auto third = ask(kQuestion);
    ASSERT_NE(openedDialog(), nullptr);
    auto fourth = ask(kQuestion);
    ASSERT_TRUE(spinUntil([&] { return channel.openMessageBox() != nullptr; }));
    channel.openMessageBox()->button(QMessageBox::Ok)->click();
    EXPECT_EQ(answerOf(fourth), true);
    QTest::keyClick(channel.openDialog(), Qt::Key_Escape);
    EXPECT_EQ(answerOf(third), false);
}

// Method names are matched with their case: "ShowConfirm" differs from the real name in one letter
// and must come back as not implemented.
TEST_F(ConfirmDialogTest, OtherMethodsAreNotImplemented) {
    std::optional<engine::MethodResponse> reply;
    engine::MethodChannel(hub.appSide(), "doro/native_dialog")
        .invokeMethod("ShowConfirm", {}, [&](const engine::MethodResponse& r) { reply = r; });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isNotImplemented());
}

// Saves three pictures per language for people to look at. The pictures are not compared with
// anything; the checks cover the card's size, the saving and the answer.
TEST_F(ConfirmDialogTest, RendersShortLongAndCancelFocusedInBothLanguages) {
    // The variable has to be set: without it the path becomes "/host" at the root of the file
    // system.
    const QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR") + "/host";
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct {
        const char* lang;
        QString shortText, longText, confirm, cancel;
    } langs[] = {
        {"en", "Switch to the selected node?",
         "The connection will be interrupted while the tunnel moves to the node you selected. Open "
         "applications may need to reconnect. Do you want to switch now?",
         "Switch", "Cancel"},
        {"zh", QString::fromUtf8("切换到所选节点？"),
         QString::fromUtf8("切换节点时连接会短暂中断，已打开的应用可能需要重新连接。确定现在切换到所选节点吗？"
                           "切换完成后将自动恢复网络。"),
         QString::fromUtf8("切换"), QString::fromUtf8("取消")},
    };
    for (const auto& l : langs) {
        const struct {
            const char* name;
            QString message;
            bool cancelFocused;
        } shots[] = {{"short", l.shortText, false}, {"long", l.longText, false}, {"cancel_focus", l.shortText, true}};
        for (const auto& s : shots) {
            auto reply = ask(QVariantMap{{"message", s.message}, {"confirmText", l.confirm}, {"cancelText", l.cancel}});
            host::ConfirmDialog* dialog = openedDialog();
            ASSERT_NE(dialog, nullptr);
            // One Tab takes the focus from confirm to cancel, so the picture shows the focus mark
            // there.
            if (s.cancelFocused) QTest::keyClick(dialog, Qt::Key_Tab);
            if (QString(s.name) == "long") {
                // A long message gets the wider card of 560 instead of 420, and must still wrap to
                // enough lines to make it more than 20 taller than the smallest card, so above
                // 204.
                EXPECT_EQ(dialog->dialogLayout().cardWidth, 560);
                EXPECT_GT(dialog->dialogLayout().cardHeight, 184 + 20);
            }
            const QString path = QStringLiteral("%1/confirm_dialog_%2_%3.png").arg(dir, l.lang, s.name);
            EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
            // Closing counts as a refusal, which gives the call its answer and frees the channel
            // for the next picture.
            dialog->close();
            EXPECT_EQ(answerOf(reply), false);
            spinUntil([&] { return channel.openDialog() == nullptr; });
        }
    }
}

}  // namespace
