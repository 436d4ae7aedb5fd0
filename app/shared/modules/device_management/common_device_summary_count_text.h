#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

namespace doro {

// "Connected Devices:" and the counts "connected / total", each count its own text with its
// identifier and its number as accessible name; "-/-" before the first load finished.
class CommonDeviceSummaryCountText : public QWidget {
    Q_OBJECT
public:
    CommonDeviceSummaryCountText(bool loaded, int connected, int total, QFont style = {}, QString separator = {},
                                 QWidget* parent = nullptr);

    void setCounts(bool loaded, int connected, int total);
    // The whole line as shown.
    QString text() const;

private:
    void refresh();

    bool loaded_;
    int connected_;
    int total_;
    QString separator_;
    QLabel* title_ = nullptr;
    QLabel* connectedText_ = nullptr;
    QLabel* slash_ = nullptr;
    QLabel* totalText_ = nullptr;
};

}  // namespace doro
