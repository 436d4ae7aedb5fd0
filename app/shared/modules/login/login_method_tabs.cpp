/*
 * Turns the tab keys of the slice into translated labels and stable identifiers, then hands them
 * with the callbacks to makeLoginTabs.
 */
#include "shared/modules/login/login_method_tabs.h"

#include "shared/base/layout_builder.h"
#include "shared/modules/login/login_pieces.h"

#include "kit/translations.h"

namespace doro {

LoginMethodTabs::LoginMethodTabs(LoginMethodTabsSlice slice, QWidget* parent) : QWidget(parent) {
    LoginTabsParams tp;
    for (const QString& t : slice.tabs) {
        // Label and identifier are appended together, so index i means the same tab in both;
        // "email" gives the identifier "login.tab.email" in whatever language the label is.
        tp.labels << kit::tr(t);
        tp.tabSemanticIdentifiers << (QStringLiteral("login.tab.") + t);
    }
    tp.activeIndex = slice.activeIndex;
    tp.rightPanelHighlightText = slice.switchText;
    tp.onTabChanged = std::move(slice.onTabChanged);
    tp.onRightPanelTap = std::move(slice.onSwitch);
    tp.rightPanelSemanticIdentifier = QStringLiteral("login.mode.toggle");
    layout::Column{makeLoginTabs(tp, this)}.attachTo(this);
}

}  // namespace doro
