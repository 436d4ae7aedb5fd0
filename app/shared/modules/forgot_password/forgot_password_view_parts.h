#pragma once

// The small pieces the password recovery steps are drawn with.
#include "kit/async.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace vexa {
class MTabs;
}

namespace doro::forgot_parts {

// The widest a step is drawn.
inline constexpr int kMaxWidth = 340;

QColor token(const char* path, const QColor& fallback);
QColor textDefault();
QColor textAuxiliary();
QColor textDanger();
QColor textSuccess();
QColor textLink();

// A plain-text, word-wrapped label.
QLabel* label(const QString& text, double size, const QColor& color, QWidget* parent,
              QFont::Weight weight = QFont::Normal, Qt::Alignment align = Qt::AlignLeft);
// A spacing-free, margin-free column on `w`.
QVBoxLayout* column(QWidget* w);
vexa::MTabs* tabBar(const QStringList& labels, int active, QList<std::optional<QString>> ids,
                    std::optional<QString> barId, std::function<void(int)> onChanged, QWidget* parent);

template <class Task>
void run(Task&& task, const char* what) {
    kit::spawn(std::forward<Task>(task), QString::fromLatin1(what));
}

}  // namespace doro::forgot_parts
