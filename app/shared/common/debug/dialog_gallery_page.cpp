/*
 * Shows a scrolling list of buttons that each open one dialog or toast with sample data, so looks
 * can be compared without going through the real flows. The constructor turns the items from
 * buildItems() into buttons, and a click passes its button to the item's function as the context
 * to open over. The helpers above it cover the shared patterns: most build a dialog, store it in a
 * holder that its callbacks read later, and start the route without waiting for it. Confirm
 * callbacks here close the dialog or do nothing.
 */
#include "shared/common/debug/dialog_gallery_page.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/confirm_dialog.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/notice_dialogs.h"

#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/navigator.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace doro {
namespace {

// For literals with non-ASCII characters, which this file holds as UTF-8. They are shown as they
// stand, without kit::tr.
QString u(const char* text) { return QString::fromUtf8(text); }

const char* kSample =
    "这是一段用于检查弹窗正文排版、边距、滚动和按钮位置的示例内容。如果组件替换后字号、圆角、阴影或按钮间距变化，"
    "可以在这里直接对比。";

// Called inside the entry functions, not once up front, so each opening gets its own label; a
// widget can have only one parent.
QWidget* sampleContent(const QString& text = u(kSample)) {
    return makeTextLabel(text, vexa::VexaTheme::fontSize().caption(), 400, translucentBlack(), true);
}

// Opens `dialog` over `context`; the result is not needed.
void open(QWidget* context, QWidget* dialog, bool barrierDismissible = true) {
    // The route's coroutine is spawned rather than awaited, so the click handler returns at once
    // while the dialog stays open.
    kit::spawn(showDialogRoute(context, dialog, barrierDismissible), QStringLiteral("gallery"));
}

// `onConfirm` that closes the route holding the dialog with true.
std::function<void()> popTrue(QPointer<QWidget>* holder) {
    // Captures the plain pointer, not a shared one, so the caller has to keep the holder alive for
    // as long as the callback can run. The device dialog entries do this through their onPop.
    return [holder]() {
        if (*holder) popRoute(*holder, true);
    };
}

// A CommonDialog shown with its own pointer for the "pop true" of its confirm.
void openCommon(QWidget* context, CommonDialogParams params, bool barrierDismissible = true) {
    // The callback has to exist before the dialog, because the params are moved into its
    // constructor. It therefore captures an empty holder that is filled afterwards and read at the
    // click. The QPointer turns null when the dialog is deleted, so a late confirm does nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    // A caller's own onConfirm is kept, and closing the dialog is then the caller's concern.
    if (!params.onConfirm) {
        params.onConfirm = [holder]() {
            if (*holder) popRoute(*holder, true);
        };
    }
    auto* dialog = new CommonDialog(std::move(params));
    *holder = dialog;
    open(context, dialog, barrierDismissible);
}

void openPermission(QWidget* context, const char* titleKey, const char* textKey) {
    CommonDialogParams p;
    // The title is handed over as the bare key, while the body is translated here because
    // makeTextLabel gets finished text.
    p.title = QString::fromLatin1(titleKey);
    p.content = makeTextLabel(kit::tr(QString::fromLatin1(textKey)), vexa::VexaTheme::fontSize().bodyText(), 400,
                              vexa::VexaTheme::colorFg().defaultValue(), true);
    p.confirmText = kit::tr(QStringLiteral("allow"));
    p.cancelText = kit::tr(QStringLiteral("prohibit"));
    p.showClose = false;
    p.showCancel = true;
    p.canPop = true;
    // No onConfirm is set, so openCommon adds the one that pops true; the system permission itself
    // is not requested.
    openCommon(context, std::move(p));
}

// The gallery's own samples of the version dialog.
void openVersionSample(QWidget* context, const char* titleKey, const char* messageKey, bool dismissible) {
    // `dismissible` decides three things together: whether the dialog can be popped, whether the
    // barrier closes it, and whether the footer has a cancel button. Keep them in step, or a
    // forced update could be left by a side way.
    CommonDialogParams p;
    p.title = QString::fromLatin1(titleKey);
    p.content = makeTextLabel(kit::tr(QString::fromLatin1(messageKey)), vexa::VexaTheme::fontSize().bodyText(), 400,
                              vexa::VexaTheme::colorFg().defaultValue(), true);
    // The buttons come from the custom footer below, so the dialog's own confirm has no work and
    // no text.
    p.onConfirm = [] {};
    p.confirmText = QString();
    p.showClose = false;
    p.canPop = dismissible;
    auto holder = std::make_shared<QPointer<QWidget>>();
    // Pops without a value, unlike openCommon; open() does not use the result either way. The
    // copies of this function share the holder, which is filled once the dialog exists.
    auto close = [holder]() {
        if (*holder) popRoute(*holder);
    };
    if (dismissible) {
        AppVexaButtonPairParams pp;
        pp.cancelText = kit::tr(QStringLiteral("cancel"));
        pp.confirmText = kit::tr(QStringLiteral("versionUpdateVisitWebsite"));
        // Both buttons just close the sample; the website one opens no page.
        pp.onCancel = close;
        pp.onConfirm = close;
        pp.variant = QStringLiteral("primary-buttonSet");
        pp.height = 44;
        pp.cancelSemanticIdentifier = QStringLiteral("gallery.version.cancel");
        pp.confirmSemanticIdentifier = QStringLiteral("gallery.version.website");
        p.footer = new AppVexaButtonPair(pp);
    } else {
        // With the close button, popping and the barrier all switched off, this button is the way
        // out that the sample provides, so it must keep its close callback.
        AppVexaButtonParams bp;
        bp.text = kit::tr(QStringLiteral("versionUpdateVisitWebsite"));
        bp.onPressed = close;
        bp.variant = QStringLiteral("toolbar-buttonSet-copy");
        bp.semanticIdentifier = QStringLiteral("gallery.version.website");
        p.footer = new AppVexaButton(bp);
    }
    auto* dialog = new CommonDialog(std::move(p));
    *holder = dialog;
    open(context, dialog, dismissible);
}

// The plans screens' pay dialog with `content`; its button closes it with true. Without a
// factory nothing opens.
void openSubscriptionPay(SubscriptionPayDialogFactory* factory, QWidget* context, QWidget* content,
                         const QString& label, bool barrierDismissible) {
    // The caller has already built `content`, and without a factory no dialog takes it over, so it
    // is released here.
    if (!factory) {
        kit::log(kit::LogLevel::Warning, QStringLiteral("gallery"),
                 QStringLiteral("No subscription pay dialog registered"));
        content->deleteLater();
        return;
    }
    // Same holder pattern as in openCommon: the factory needs the callback before it can return
    // the dialog that the callback closes.
    auto holder = std::make_shared<QPointer<QWidget>>();
    QWidget* dialog = factory->createSubscriptionPayDialog(
        content,
        [holder]() {
            if (*holder) popRoute(*holder, true);
        },
        label);
    if (!dialog) return;
    *holder = dialog;
    open(context, dialog, barrierDismissible);
}

// For showing inside a dialog's content, not for use as its footer: the callbacks are empty, so a
// click leaves the dialog open. `enabled` applies to the confirm button alone.
QWidget* samplePair(const QString& confirm, bool enabled) {
    AppVexaButtonPairParams pp;
    pp.cancelText = kit::tr(QStringLiteral("cancel"));
    pp.confirmText = confirm;
    pp.onCancel = [] {};
    pp.onConfirm = [] {};
    pp.confirmEnabled = enabled;
    pp.height = 44;
    return new AppVexaButtonPair(pp);
}

}  // namespace

// The order matters: buildItems() copies the controllers and services, so they must be set before
// it runs, and the button loop reads its result.
DialogGalleryPage::DialogGalleryPage(DialogGalleryServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("page.test"));
    setAutoFillBackground(true);
    // The page owns both controllers and reuses them for every opening, so the entries clear them
    // first.
    input_ = new vexa::TextEditingController(QString(), this);
    pin_ = new vexa::TextEditingController(QString(), this);
    items_ = buildItems();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("gallery.bar"));
    bar->setFixedHeight(48);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 0, 12, 0);
    // The navigator is looked up at the click, not stored, and a missing one makes the button do
    // nothing.
    auto* back = new CommonBackButton(
        []() {
            if (kit::Navigator* nav = kit::Navigator::root()) nav->back();
        },
        QString(), bar);
    back->setObjectName(QStringLiteral("gallery.back"));
    barLayout->addWidget(back);
    barLayout->addStretch(1);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("gallery.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Needs no parent here, since setWidget() below hands it to the scroll area.
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QPushButton(items_[i].label, list);
        // Names count from 1 by position: the input sample at index 5 is "gallery.entry.6".
        // Inserting an item in the middle renames every later button, which matters to anything
        // that finds them by name; appending at the end does not.
        button->setObjectName(QStringLiteral("gallery.entry.%1").arg(i + 1));
        button->setFixedHeight(44);
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 0 16px; border: 1px solid "
                           "#C0C4CC; border-radius: 6px; background: white; color: #1677FF; }"));
        // A copy of the function goes into the connection, so the click does not reach back into
        // items_. The button is also the connection's context, which ends the connection when the
        // button is deleted.
        auto onOpen = items_[i].onOpen;
        connect(button, &QPushButton::clicked, button, [onOpen, button]() { onOpen(button); });
        column->addWidget(button);
    }
    // Takes up the spare height so that the buttons stay together at the top when the list is
    // shorter than the view.
    column->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
}

// Nothing is built until a click: each function makes a new dialog with new params every time.
// None of them captures `this`; what they need from the page is copied into locals first.
QList<DialogGalleryPage::Item> DialogGalleryPage::buildItems() {
    // Guarded copies, so an entry can tell that its controller is gone instead of using a dangling
    // pointer.
    QPointer<vexa::TextEditingController> input = input_;
    QPointer<vexa::TextEditingController> pin = pin_;
    QList<Item> items;
    items.append({u("CommonDialog 双按钮"), [](QWidget* c) {
                      CommonDialogParams p;
                      // DialogText::ready marks text that is already final, in contrast to the
                      // keys that openPermission and openVersionSample pass as titles.
                      p.title = DialogText::ready(u("通用弹窗标题"));
                      p.subtitle = DialogText::ready(u("副标题说明信息"));
                      p.content = sampleContent();
                      p.confirmText = kit::tr(QStringLiteral("confirm"));
                      // The cancel callback adds nothing of its own. onConfirm stays unset so that
                      // openCommon supplies the closing one.
                      p.onCancel = [] {};
                      p.showCancel = true;
                      p.canPop = true;
                      openCommon(c, std::move(p));
                  }});
    items.append({u("CommonDialog 单按钮"), [](QWidget* c) {
                      CommonDialogParams p;
                      p.title = DialogText::ready(u("单按钮通用弹窗"));
                      p.content = sampleContent(u("用于检查只保留确认按钮时的按钮宽度和底部留白。"));
                      p.showCancel = false;
                      p.canPop = true;
                      openCommon(c, std::move(p));
                  }});
    items.append({u("CommonDialog 关闭按钮隐藏"), [](QWidget* c) {
                      CommonDialogParams p;
                      p.title = DialogText::ready(u("隐藏关闭按钮"));
                      p.content = sampleContent(u("用于检查没有右上角关闭按钮时标题和内容的起始位置。"));
                      p.showClose = false;
                      p.showCancel = true;
                      p.canPop = true;
                      openCommon(c, std::move(p));
                  }});
    // No callback is given, as this type is meant to close by a click on the background. It relies
    // on open() leaving the barrier dismissible by default.
    items.append({u("ConfirmDialog 纯消息"), [](QWidget* c) {
                      ConfirmDialogParams p;
                      p.type = DialogType::msgOnly;
                      p.message = DialogText::ready(u("纯消息弹窗，点击背景关闭。"));
                      open(c, new ConfirmDialog(p));
                  }});
    items.append({u("ConfirmDialog 消息确认"), [](QWidget* c) {
                      ConfirmDialogParams p;
                      p.type = DialogType::message;
                      p.message = DialogText::ready(u("消息确认弹窗，用于检查正文居中和双按钮间距。"));
                      // Empty on purpose: the sample is about layout and has no action to confirm.
                      p.onConfirm = [] {};
                      open(c, new ConfirmDialog(p));
                  }});
    items.append({u("ConfirmDialog 输入框"), [input](QWidget* c) {
                      if (!input) return;
                      // The controller outlives the dialog, so text typed last time would show up
                      // again without this.
                      input->clear();
                      ConfirmDialogParams p;
                      p.type = DialogType::input;
                      p.hintText = u("请输入测试文本");
                      p.controller = input;
                      open(c, new ConfirmDialog(p));
                  }});
    items.append({u("ConfirmDialog 验证码"), [pin](QWidget* c) {
                      if (!pin) return;
                      pin->clear();
                      ConfirmDialogParams p;
                      p.type = DialogType::pinput;
                      p.controller = pin;
                      p.pinPrompt = DialogText::ready(u("请输入 6 位验证码"));
                      auto holder = std::make_shared<QPointer<QWidget>>();
                      // Closes as soon as the code is complete, whatever its digits are; nothing
                      // is verified. The holder is needed because the callback is set before the
                      // dialog exists.
                      p.onCompleted = [holder](const QString&) {
                          if (*holder) popRoute(*holder);
                      };
                      auto* dialog = new ConfirmDialog(p);
                      *holder = dialog;
                      open(c, dialog);
                  }});
    // Toasts are started from their text alone, so the context goes unused. The four toast entries
    // pair normal and error styles with short and long text in both languages, which shows how the
    // width and wrapping behave.
    items.append({u("Toast 成功-刷新成功"), [](QWidget*) {
                      kit::spawn(showFeedbackNormalToast(kit::tr(QStringLiteral("refreshSuccess"))),
                                 QStringLiteral("gallery"));
                  }});
    items.append({u("Toast 错误-接口长文案"), [](QWidget*) {
                      kit::spawn(showFeedbackErrorToast(u("接口请求失败：请检查当前网络连接或稍后重试。")),
                                 QStringLiteral("gallery"));
                  }});
    items.append({u("Toast Success-English"), [](QWidget*) {
                      kit::spawn(showFeedbackNormalToast(
                                     u("Refresh completed. Subscription and device status are now up to date.")),
                                 QStringLiteral("gallery"));
                  }});
    items.append({u("Toast Error-English"), [](QWidget*) {
                      kit::spawn(showFeedbackErrorToast(
                                     u("Request failed. Please check your network connection and try again.")),
                                 QStringLiteral("gallery"));
                  }});
    // Puts both states of the send button in one dialog: the first pair is enabled as before
    // sending, the second disabled as during the countdown. The "60s" is fixed text and no timer
    // runs, so the states can be compared side by side.
    items.append({u("找回密码验证码按钮"), [](QWidget* c) {
                      auto* content = new QWidget;
                      auto* column = new QVBoxLayout(content);
                      column->setContentsMargins(0, 0, 0, 0);
                      column->setSpacing(12);
                      column->addWidget(sampleContent(u("用于检查找回密码弹窗底部按钮在发码前和倒计时中的文字状态。")));
                      column->addWidget(samplePair(u("获取验证码"), true));
                      column->addWidget(samplePair(u("重新获取(60s)"), false));
                      CommonDialogParams p;
                      p.title = DialogText::ready(u("找回密码"));
                      p.content = content;
                      auto holder = std::make_shared<QPointer<QWidget>>();
                      auto close = [holder]() {
                          if (*holder) popRoute(*holder);
                      };
                      // Unlike the sample pairs in the content, the footer pair works: both of its
                      // buttons close the dialog, and no code is sent.
                      AppVexaButtonPairParams pp;
                      pp.cancelText = kit::tr(QStringLiteral("cancel"));
                      pp.confirmText = u("获取验证码");
                      pp.onCancel = close;
                      pp.onConfirm = close;
                      pp.height = 44;
                      p.footer = new AppVexaButtonPair(pp);
                      p.canPop = true;
                      auto* dialog = new CommonDialog(std::move(p));
                      *holder = dialog;
                      open(c, dialog);
                  }});
    // Passes only the context, so what appears is the function's own default text and buttons.
    items.append(
        {u("showConfirmDialog 简版"), [](QWidget* c) { kit::spawn(showConfirmDialog(c), QStringLiteral("gallery")); }});
    // show() gets the context and is spawned directly, so neither open() nor a holder is needed.
    // `type` is left unset here, which makes this the default look; the next entry sets the error
    // type for comparison.
    items.append({u("WarningDialog warning"), [](QWidget* c) {
                      WarningDialogParams p;
                      p.onConfirm = [] {};
                      kit::spawn(WarningDialog::show(c, DialogText::ready(u("这是 warning 类型，底部为取消和确认。")),
                                                     DialogText::ready(u("警告标题")), p),
                                 QStringLiteral("gallery"));
                  }});
    items.append({u("WarningDialog error"), [](QWidget* c) {
                      WarningDialogParams p;
                      p.type = WarningType::error;
                      p.onConfirm = [] {};
                      kit::spawn(
                          WarningDialog::show(c, DialogText::ready(u("这是 error 类型，底部为单个“知道了”按钮。")),
                                              DialogText::ready(u("错误标题")), p),
                          QStringLiteral("gallery"));
                  }});
    // Leaves `type` at its default to show the variant with the countdown described in its text.
    // The confirm callback is empty, so no account is touched.
    items.append({u("DeleteAccountDialog warning"), [](QWidget* c) {
                      DeleteAccountDialogParams p;
                      p.warningInfo = DialogText::ready(u("该操作不可恢复，请确认当前账号数据已处理完成。"));
                      p.onConfirm = [] {};
                      kit::spawn(
                          DeleteAccountDialog::show(
                              c, DialogText::ready(u("倒计时结束后可以点击确认注销，用于检查危险操作弹窗状态。")),
                              DialogText::ready(u("注销账号")), p),
                          QStringLiteral("gallery"));
                  }});
    items.append({u("DeleteAccountDialog error"), [](QWidget* c) {
                      DeleteAccountDialogParams p;
                      // The variant for an account that cannot be deleted yet; the reason is
                      // sample text, and no order is looked up.
                      p.type = DeleteAccountType::error;
                      p.onConfirm = [] {};
                      kit::spawn(
                          DeleteAccountDialog::show(c, DialogText::ready(u("当前账号存在未完成订单，请处理后再试。")),
                                                    DialogText::ready(u("无法注销账号")), p),
                          QStringLiteral("gallery"));
                  }});
    // No callback is passed, so confirming unbinds nothing; just the icon and the button text
    // differ from the defaults.
    items.append({u("ConfirmUnbindDialog"), [](QWidget* c) {
                      ConfirmUnbindDialogParams p;
                      p.icon = QStringLiteral("warning.png");
                      p.confirmText = u("解绑");
                      kit::spawn(
                          ConfirmUnbindDialog::show(c, DialogText::ready(u("确认解绑当前设备吗？解绑后需要重新验证。")),
                                                    DialogText::ready(u("解绑设备")), p),
                          QStringLiteral("gallery"));
                  }});
    items.append({u("DeviceCommonDialog"), [](QWidget* c) {
                      DeviceCommonDialogParams p;
                      p.title = DialogText::ready(u("设备通用弹窗"));
                      p.description = DialogText::ready(u("用于检查设备管理场景下的标题、描述、内容和按钮。"));
                      p.content = sampleContent(u("设备名称：MacBook Pro\n最近登录：今天 10:30"));
                      auto holder = std::make_shared<QPointer<QWidget>>();
                      // popTrue keeps only the raw pointer to the holder, which would dangle once
                      // this function returns and the local shared pointer is gone.
                      p.onConfirm = popTrue(holder.get());
                      // Does nothing when called; its capture is the point. It holds a reference
                      // to the holder, so the pointer inside onConfirm stays valid while the
                      // dialog keeps its params. Removing it as dead code would break confirm.
                      p.onPop = [holder] {};
                      auto* dialog = new DeviceCommonDialog(p);
                      *holder = dialog;
                      open(c, dialog);
                  }});
    // Leaves `type` unset for the default warning look. No device is unbound: confirm just closes
    // the dialog.
    items.append({u("DeviceWarningDialog warning"), [](QWidget* c) {
                      DeviceWarningDialogParams p;
                      p.title = DialogText::ready(u("设备解绑确认"));
                      p.message = DialogText::ready(u("该设备解绑后将无法继续使用当前授权。"));
                      auto holder = std::make_shared<QPointer<QWidget>>();
                      p.onConfirm = popTrue(holder.get());
                      // Keeps the holder alive for onConfirm, as in the DeviceCommonDialog entry.
                      p.onPop = [holder] {};
                      auto* dialog = new DeviceWarningDialog(p);
                      *holder = dialog;
                      open(c, dialog);
                  }});
    items.append({u("DeviceWarningDialog error"), [](QWidget* c) {
                      DeviceWarningDialogParams p;
                      p.title = DialogText::ready(u("设备操作失败"));
                      p.message = DialogText::ready(u("当前设备状态异常，请稍后重试。"));
                      // The type is a string here, not an enum as in WarningDialog, so the
                      // compiler does not catch a misspelt value.
                      p.type = QStringLiteral("error");
                      auto holder = std::make_shared<QPointer<QWidget>>();
                      p.onConfirm = popTrue(holder.get());
                      // Needed here too, since onConfirm again comes from popTrue.
                      p.onPop = [holder] {};
                      auto* dialog = new DeviceWarningDialog(p);
                      *holder = dialog;
                      open(c, dialog);
                  }});
    // Gives the dialog a message and an extra child below it, to check how the two share the
    // space. The child is made at the click, so each opening has its own.
    items.append(
        {u("KnowDialog"), [](QWidget* c) {
             kit::spawn(
                 KnowDialog::show(c, DialogText::ready(u("知道了弹窗说明文字。")),
                                  sampleContent(u("这里是补充内容，用于检查 bodyChild 的布局和底部按钮宽度。")), true),
                 QStringLiteral("gallery"));
         }});
    // singleMessageDialog returns a plain widget, so it goes through open() like the dialogs built
    // here. The button text is passed as the bare key, not through kit::tr.
    items.append({u("VPN 断开原因弹窗"), [](QWidget* c) {
                      open(c, singleMessageDialog(DialogText::ready(u("VPN 连接已断开，请检查网络状态后重新连接。")),
                                                  QStringLiteral("know")));
                  }});
    // The next three entries differ only in their keys. The first key becomes the title and the
    // second is translated for the body; no VPN or system call is made.
    items.append({u("VPN 通知权限弹窗"), [](QWidget* c) {
                      openPermission(c, "notificationPermission", "notificationPermissionDescription");
                  }});
    items.append({u("VPN 前台服务弹窗"),
                  [](QWidget* c) { openPermission(c, "foregroundService", "foregroundServiceDescription"); }});
    items.append(
        {u("VPN 添加配置弹窗"), [](QWidget* c) { openPermission(c, "addDOROConfig", "addDOROConfigContent"); }});
    // False stands for an update that cannot be put off: one website button and no other way out.
    // The recommended update below passes true and gets a cancel button as well, while the
    // incompatible version is again false.
    items.append({u("版本检查-强制更新"),
                  [](QWidget* c) { openVersionSample(c, "versionUpdateTitle", "versionUpdateForcedWebsite", false); }});
    items.append({u("版本检查-推荐更新"), [](QWidget* c) {
                      openVersionSample(c, "versionUpdateTitle", "versionUpdateAvailableWebsite", true);
                  }});
    items.append({u("版本检查-版本不兼容"), [](QWidget* c) {
                      openVersionSample(c, "versionUpdateIncompatibleTitle", "versionUpdateIncompatibleMessage", false);
                  }});
    // Plain pointers are copied into the entries, so both services must live as long as the page's
    // buttons can be clicked. Either may be null; the entry then logs a warning and opens nothing.
    SubscriptionPayDialogFactory* payDialogs = services_.payDialogs;
    PasskeyDeleteGuidePresenter* passkeyGuide = services_.passkeyGuide;
    // The content is built before the factory is checked, which is why openSubscriptionPay has to
    // release it when there is none. The barrier is off, so a click outside does not dismiss the
    // notice.
    items.append({u("Stripe 完成订阅提示"), [payDialogs](QWidget* c) {
                      openSubscriptionPay(
                          payDialogs, c,
                          makeTextLabel(kit::tr(QStringLiteral("stripePoint")), vexa::VexaTheme::fontSize().bodyText(),
                                        400, vexa::VexaTheme::colorFg().defaultValue(), true),
                          kit::tr(QStringLiteral("know")), false);
                  }});
    // Same dialog with plain sample text and the barrier on, so it can be left without pressing
    // the pay button. That button closes the dialog and starts no payment.
    items.append({u("SubscriptionPayDialog"), [payDialogs](QWidget* c) {
                      openSubscriptionPay(payDialogs, c,
                                          sampleContent(u("订阅支付确认内容：套餐、周期、价格和支付说明。")),
                                          u("去支付"), true);
                  }});
    // The presenter builds and shows the guide itself; the gallery hands it only the widget to
    // open over.
    items.append({u("PasskeyDeleteGuideDialog"), [passkeyGuide](QWidget* c) {
                      if (passkeyGuide) {
                          passkeyGuide->showPasskeyDeleteGuide(c);
                          return;
                      }
                      kit::log(kit::LogLevel::Warning, QStringLiteral("gallery"),
                               QStringLiteral("No passkey deletion guide registered"));
                  }});
    return items;
}

}  // namespace doro
