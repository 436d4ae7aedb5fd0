#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace doro {

enum class ResponsiveDeviceType { phoneSize, padSize };

// Layout type from the available width, with hysteresis when the previous type is known:
// none: pad from 500; from phone: pad from 520; from pad: phone at 480 and below.
struct ResponsiveUtils {
    static ResponsiveDeviceType layoutTypeFromSize(const QSize& size,
                                                   std::optional<ResponsiveDeviceType> previous = std::nullopt);
    // From the size of the window that holds `context` (its own size when it is the window).
    static ResponsiveDeviceType layoutTypeFromContext(const QWidget* context);
    static bool isPad(const QWidget* context);
};

struct DialogWidthUtil {
    static constexpr int kStandardDialogWidth = 320;
    static int resolveStandardDialogWidth(const QWidget* context) {
        (void)context;
        return kStandardDialogWidth;
    }
};

// Holds `child` and calls `onTap` on a click inside it; shows the pointing-hand cursor.
class CustomGestureDetector : public QWidget {
    Q_OBJECT
public:
    CustomGestureDetector(QWidget* child, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
    bool pressed_ = false;
};

}  // namespace doro
