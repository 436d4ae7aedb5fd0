#include "doro/main/main.h"

#include "engine/root_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace doro {

int appMain(const QStringList& arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView) {
    Q_UNUSED(arguments);
    Q_UNUSED(messenger);
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("app.root"));
    auto* layout = new QVBoxLayout(root);
    auto* title = new QLabel(QStringLiteral("doro"), root);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    rootView->setContent(root);
    return 0;
}

}  // namespace doro
