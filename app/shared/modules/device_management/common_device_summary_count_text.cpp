/*
 * Shows a title and a connected/total pair as four labels in one row. The constructor builds the
 * labels once and setCounts() only replaces the stored values; both end in refresh(), which also
 * runs on a language change so that the title is translated again. refresh() writes to all four
 * labels, so the row must be complete before the first call.
 */
#include "shared/modules/device_management/common_device_summary_count_text.h"

#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>

namespace doro {

CommonDeviceSummaryCountText::CommonDeviceSummaryCountText(bool loaded, int connected, int total, QFont style,
                                                           QString separator, QWidget* parent)
    : QWidget(parent), loaded_(loaded), connected_(connected), total_(total), separator_(std::move(separator)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto label = [&](const QString& id) {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setFont(style);
        if (!id.isEmpty()) l->setObjectName(id);
        row->addWidget(l);
        return l;
    };
    title_ = label({});
    connectedText_ = label(QStringLiteral("device.summary.connected"));
    slash_ = label({});
    totalText_ = label(QStringLiteral("device.summary.total"));
    row->addStretch(1);
    refresh();
    kit::onLanguageChanged(this, [this] { refresh(); });
}

void CommonDeviceSummaryCountText::setCounts(bool loaded, int connected, int total) {
    loaded_ = loaded;
    connected_ = connected;
    total_ = total;
    refresh();
}

void CommonDeviceSummaryCountText::refresh() {
    const QString title = kit::tr(QStringLiteral("activeDevices"));
    if (!loaded_) {
        title_->setText(title + QStringLiteral("-/-"));
    } else {
        title_->setText(title + separator_);
        connectedText_->setText(QString::number(connected_));
        connectedText_->setAccessibleName(QString::number(connected_));
        slash_->setText(QStringLiteral(" / "));
        totalText_->setText(QString::number(total_));
        totalText_->setAccessibleName(QString::number(total_));
    }
    // Hiding these three also covers numbers left from an earlier loaded state, which the "-/-"
    // branch does not clear.
    connectedText_->setVisible(loaded_);
    slash_->setVisible(loaded_);
    totalText_->setVisible(loaded_);
}

QString CommonDeviceSummaryCountText::text() const {
    // The hidden labels may still hold old numbers, so only the title counts here. Once loaded, a
    // separator ":" with counts 2 and 5 gives the title followed by ":2 / 5".
    if (!loaded_) return title_->text();
    return title_->text() + connectedText_->text() + slash_->text() + totalText_->text();
}

}  // namespace doro
