#pragma once

#include "vexa_components/components/m_code_input/variant.h"
#include "vexa_components/vexa/core/component_definition.h"
#include "vexa_components/vexa/core/text_editing_controller.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

QT_FORWARD_DECLARE_CLASS(QLineEdit)

namespace vexa {

class LineEditBinding;

struct MCodeInputLook {
    double cellSize = 48;
    double cellGap = 4;
    double borderRadius = 8;
    double borderWidth = 1;
    double fontSize = 24;
    int fontWeight = 0;  // 0: the ambient weight
    QColor cellBg{0xF1, 0xF6, 0xFB};
    QColor borderColor{0xD9, 0xDD, 0xE5};
    QColor focusedBorderColor{0x16, 0x77, 0xFF};
    QColor textColor{0x30, 0x31, 0x33};
    double opacity = 1;
};

// A row of N square cells, one character each, over a hidden field that takes typing and paste.
// Reports every edit and, at exactly N characters, the completed code.
class MCodeInput : public QWidget {
    Q_OBJECT
public:
    MCodeInput(MCodeInputVariantConfig variant, MCodeInputProps props, QVariantMap theme, MCodeInputLive live,
               QWidget* parent = nullptr);
    ~MCodeInput() override;

    void updateConfiguration(MCodeInputProps props, MCodeInputLive live);

    const MCodeInputLook& look() const { return look_; }
    int cellCount() const { return props_.maxLength; }
    QString currentText() const { return current_; }
    QLineEdit* field() const { return edit_; }
    TextEditingController* controller() const { return controller_; }
    bool ownsController() const { return owned_ != nullptr; }
    int activeIndex() const;
    // min(1, width / natural width) at the current width.
    double scale() const;
    double naturalWidth() const;
    QRectF cellRect(int index) const;
    double cellFontSize() const;
    // The border a cell draws now, none when it has none.
    std::optional<QColor> cellBorder(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeController(TextEditingController* controller, const QString& ownedText);
    void onControllerChanged();
    void onEdited(const QString& text);
    void applyProps();

    MCodeInputVariantConfig variant_;
    MCodeInputProps props_;
    QVariantMap theme_;
    MCodeInputLive live_;
    MCodeInputLook look_;
    QString current_;
    QPointer<TextEditingController> controller_;
    TextEditingController* owned_ = nullptr;
    QLineEdit* edit_ = nullptr;
    LineEditBinding* binding_ = nullptr;
};

}  // namespace vexa
