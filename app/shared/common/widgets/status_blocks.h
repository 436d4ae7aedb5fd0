#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ConnectivityMonitor;
class NetworkWatch;
enum class LinkType;
QT_FORWARD_DECLARE_CLASS(QLabel)

namespace kit {
class Translations;
}

namespace doro {

// A number's decimal text as the design system reads dimensions: "150.0px", "0.0px", "12.5px".
QString dimensionText(double value);

struct AppVexaEmptyParams {
    QString image = QStringLiteral("packages/shared/assets/icons/icon_nodata.png");
    QString description;  // already translated
    double imageSize = 150;
    double gap = 0;
    double bottomSpace = 100;
};

// The variant the empty block hands to the design system's empty state.
vexa::VariantConfig appEmptyVariant(const AppVexaEmptyParams& params);

// The empty-list block: picture, description, and the bottom space below.
class AppVexaEmpty : public QWidget {
    Q_OBJECT
public:
    explicit AppVexaEmpty(AppVexaEmptyParams params, QWidget* parent = nullptr);
};

struct AppVexaErrorParams {
    std::function<void()> onRetry;
    QString image = QStringLiteral("packages/shared/assets/icons/icon_error.png");
    // Replaces the load-failed text (not while offline).
    std::optional<QString> message;
    double imageSize = 150;
    double messageGap = 0;
    double retryGap = 0;
    double bottomSpace = 100;
};

// The load-error block: picture, the error text (the network text while offline), and the retry
// line; a tap anywhere on it retries. `watch`'s cached state and raw reports tell "offline"; the
// texts are built again when `translations` changes language.
class AppVexaError : public QWidget {
    Q_OBJECT
public:
    AppVexaError(NetworkWatch& watch, kit::Translations& translations, AppVexaErrorParams params,
                 QWidget* parent = nullptr);
    bool isOffline() const { return offline_; }
    // The text the block shows now.
    QString shownText() const;
    // How often the text was built (first build included).
    int buildCount() const { return builds_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onReport(const QList<LinkType>& links);
    void rebuild();

    AppVexaErrorParams params_;
    bool offline_ = false;
    std::optional<QList<LinkType>> lastReport_;
    QLabel* text_ = nullptr;
    QLabel* retry_ = nullptr;
    int builds_ = 0;
};

}  // namespace doro
