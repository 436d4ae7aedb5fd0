/*
 * Declares the widget that gathers the card's labels and rows behind plain member pointers, which
 * stay null until they are set. Five of them are handed out through const getters, while the
 * refresh, layout and retranslate steps are private. The controller is held by reference and the
 * ports as the card's own member, so the two differ in lifetime.
 */
#pragma once

#include "shared/modules/connection/widgets/connection_panel_ports.h"

#include "kit/subscription.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class CommonConnectionController;
class QLabel;
class StopwatchWidget;

namespace doro {
class TruncatedTextWithTip;
}

// The card shown in place of the selectors while connected: network and node in use, connected
// time, latency, traffic totals and, expanded, the plan summary and the tunnel's addresses.
class ConnectedCard : public QWidget {
    Q_OBJECT
public:
    ConnectedCard(CommonConnectionController& controller, const ConnectionPanelPorts& ports, QWidget* parent = nullptr);
    ~ConnectedCard() override;

    // These getters return the stored pointer as it is, so a caller gets null if the widget has
    // not been built, and must not keep the pointer beyond the life of that widget.
    QWidget* nameRow() const { return nameRow_; }
    doro::TruncatedTextWithTip* networkTitle() const { return networkTitle_; }
    doro::TruncatedTextWithTip* nodeTitle() const { return nodeTitle_; }
    StopwatchWidget* stopwatch() const { return stopwatch_; }
    QWidget* detail() const { return detail_; }

    // Completes with false at once for a blank route summary, else when the dialog closes.
    QCoro::Task<bool> showServingNetworkDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader(QWidget* header);
    void buildDetail();
    void refreshTitles();
    void layoutTitles();
    void refreshTime();
    void refreshTraffic();
    void refreshDetail();
    void retranslate();

    // Held as a reference: it can't be reseated or null, and the controller has to outlive the
    // card.
    CommonConnectionController& controller_;
    ConnectionPanelPorts ports_;
    QWidget* header_ = nullptr;
    QWidget* nameRow_ = nullptr;
    doro::TruncatedTextWithTip* networkTitle_ = nullptr;
    doro::TruncatedTextWithTip* nodeTitle_ = nullptr;
    QLabel* slash_ = nullptr;
    QLabel* autoSuffix_ = nullptr;
    StopwatchWidget* stopwatch_ = nullptr;
    QLabel* latency_ = nullptr;
    QLabel* recvValue_ = nullptr;
    QLabel* recvUnit_ = nullptr;
    QLabel* sentValue_ = nullptr;
    QLabel* sentUnit_ = nullptr;
    QLabel* downloadLabel_ = nullptr;
    QLabel* uploadLabel_ = nullptr;
    QWidget* expand_ = nullptr;
    QWidget* detail_ = nullptr;
    QLabel* planTitle_ = nullptr;
    QLabel* planLabel_ = nullptr;
    QLabel* planValue_ = nullptr;
    QLabel* planValue2_ = nullptr;
    QLabel* usageLabel_ = nullptr;
    QLabel* usedValue_ = nullptr;
    QLabel* usedUnit_ = nullptr;
    QLabel* infoTitle_ = nullptr;
    QLabel* ipLabel_ = nullptr;
    QLabel* ipValue_ = nullptr;
    QLabel* routesLabel_ = nullptr;
    QLabel* routesValue_ = nullptr;
    QWidget* viewMore_ = nullptr;
    QLabel* viewMoreText_ = nullptr;
    QString networkText_;
    QString nodeText_;
    // Declared last, so it is destroyed first: the members above still exist while the
    // subscriptions are torn down. Keep new members above it.
    kit::Subscriptions subs_;
};
