// The tray's events: a method call from the native side and the "onTrayMenuItemClick" and
// "onTrayMenuVisibilityChanged" arguments read from it.
#include "engine/standard_codec.h"
#include "fuzz_check.h"
#include "menudock/menu.h"

#include <QVariantMap>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto call = engine::StandardMethodCodec::decodeMethodCall(bytes);
    if (!call.ok) return 0;
    // The menu's visibility report is taken only as a map with a bool "visible".
    if (const auto visible = menudock::parseMenuVisibility(call.call.arguments)) {
        const QVariant value = call.call.arguments.toMap().value(QStringLiteral("visible"));
        FUZZ_CHECK(value.typeId() == QMetaType::Bool && value.toBool() == *visible);
    }
    const auto click = menudock::parseMenuItemClick(call.call.arguments);
    if (!click) return 0;
    // What was accepted came as a map with an integer "id" and a text or null "key".
    const QVariantMap map = call.call.arguments.toMap();
    FUZZ_CHECK(map.value(QStringLiteral("id")).toLongLong() == click->id);
    const QVariant key = map.value(QStringLiteral("key"));
    FUZZ_CHECK(key.typeId() == QMetaType::QString ? key.toString() == click->key : click->key.isEmpty());
    // A lookup of what was clicked in a menu finds only items that carry that id or key.
    menudock::Menu menu;
    auto item = std::make_shared<menudock::MenuItem>();
    item->id = 1024;
    item->key = QStringLiteral("open_main");
    menu.items << item;
    if (auto found = menu.getMenuItemById(click->id)) FUZZ_CHECK(found->id == click->id);
    if (auto found = menu.getMenuItem(click->key)) FUZZ_CHECK(found->key == click->key);
    return 0;
}
