// The app's text inputs, the select field, the truncated line with its tip and the empty and
// error blocks, as real widgets in a real window's overlay layer on the FakeClock.
#include "shared/common/i18n/languages.h"
#include "shared/common/utils/network_watch.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/custom_dropdown_field.h"
#include "shared/common/widgets/status_blocks.h"
#include "shared/common/widgets/truncated_text_with_tip.h"

#include "vexa_components/components/m_account_input/m_account_input.h"
#include "vexa_components/components/m_dropdown/m_dropdown.h"
#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"
#include "vexa_export/components/m_account_input/variants.h"
#include "vexa_export/theme/app_theme.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "common_ui_support.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

using namespace doro;

using namespace common_ui_test;

namespace {

// The locale and the theme are what setLanguage() applies, while the name goes into picture file
// names and picks sample text. The theme is dereferenced without a check, so it has to be set.
struct Language {
    QString name;
    QLocale locale;
    const vexa::AppThemeData* theme;
};

// Chinese has to stay first: SetUp() and TearDown() take the first entry as the language a test
// starts from and leaves behind.
QList<Language> languages() {
    return {{QStringLiteral("zh"), QLocale(QLocale::Chinese, QLocale::China), &vexa::AppTheme::chinese()},
            {QStringLiteral("en"), QLocale(QLocale::English, QLocale::UnitedStates), &vexa::AppTheme::english()}};
}

// Gives each test a fake clock, both string tables, a 384 x 732 window and an overlay layer on it.
// The clock, the strings, the theme and the layer are reached through process-wide instances, so a
// test must not assume a state that SetUp() did not set.
class CommonInputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before any widget is built, so that work timed by kit::Clock moves only when a
        // test calls advance().
        kit::Clock::setInstance(&clock);
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // Comes after both tables are registered, because the tests compare and draw text that
        // kit::tr() looks up in them.
        setLanguage(languages().first());
        host.resize(384, 732);
        host.setAutoFillBackground(true);
        layer = new kit::OverlayLayer(&host);
        kit::OverlayLayer::setInstance(layer);
        host.show();
    }
    void TearDown() override {
        // The order matters: dialogs close and settle while the fake clock is still installed,
        // then the language goes back, and the clock is unset last because it is a member that
        // dies with the fixture.
        layer->closeAllDialogs();
        settle();
        setLanguage(languages().first());
        kit::Clock::setInstance(nullptr);
    }

    // Changes strings and theme together, so that a sample does not mix one language's text with
    // the other's theme. Widgets built before the call are not rebuilt here, which is why the
    // rendering tests call it before they make a page.
    static void setLanguage(const Language& l) {
        kit::Translations::instance().setLocale(l.locale);
        vexa::AppTheme::apply(*l.theme);
    }

    // A white panel filling the window, with its column for the samples.
    QVBoxLayout* panel() {
        // The page covers the whole host and is owned by it, so a test that draws both languages
        // deletes the page before making the next. The returned column gives access to it through
        // parentWidget().
        auto* page = new QWidget(&host);
        page->setObjectName(QStringLiteral("sample.page"));
        page->setGeometry(host.rect());
        page->setAutoFillBackground(true);
        // The palette colour shows only because the page also fills its own background.
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, Qt::white);
        page->setPalette(pal);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        page->show();
        return column;
    }

    // Settles first so that the grabbed picture shows finished layout. ASSERT_TRUE needs a void
    // function and leaves only this helper, so the calling test runs on after a failed save.
    void savePng(const QString& file) {
        settle();
        ASSERT_TRUE(host.grab().save(outputDir() + QLatin1Char('/') + file)) << file.toStdString();
    }

    // Finds the real line edit inside any of the inputs by its object name. The result is null if
    // there is none, and the callers use it without a check.
    static QLineEdit* editOf(QWidget* input) {
        return input->findChild<QLineEdit*>(QStringLiteral("m-account-input-editable-hit-area"));
    }

    // Declared before the window, and so destroyed after it and the widgets it owns.
    kit::FakeClock clock;
    QWidget host;
    kit::OverlayLayer* layer = nullptr;
};

// Text inputs ---------------------------------------------------------------------------------

TEST_F(CommonInputsTest, TextInputValueFollowsTheControllerBothWaysAndResetBringsBackTheFirstText) {
    // The field keeps a pointer to this controller, so the test deletes the field before the
    // controller goes out of scope.
    vexa::TextEditingController controller(QStringLiteral("alice"));
    QStringList changes;
    AppVexaTextInputParams p;
    p.controller = &controller;
    p.hintText = QStringLiteral("account");
    // Makes the error follow each change of the value, also one that no user typed, which the
    // clear() below depends on.
    p.autovalidateMode = vexa::AutovalidateMode::Always;
    p.validator = [](const QString& v) -> std::optional<QString> {
        return v.isEmpty() ? std::optional<QString>(QStringLiteral("required")) : std::nullopt;
    };
    p.onChanged = [&](const QString& t) { changes << t; };
    auto* input = new AppVexaTextInput(p, &host);
    input->show();
    EXPECT_EQ(input->value(), "alice");
    EXPECT_FALSE(input->hasError());

    // Set by code: the value follows at once and, validating always, so does the error.
    controller.clear();
    EXPECT_EQ(input->value(), QString());
    EXPECT_EQ(input->errorText(), "required");
    // The error has to get through to the inner input in two forms, as the text it shows and as
    // its hasError property.
    EXPECT_EQ(input->input()->input()->shownError(), "required");
    EXPECT_TRUE(input->input()->input()->props().hasError);
    // onChanged is for typing only: clearing the controller by code changed the value without
    // calling it.
    EXPECT_TRUE(changes.isEmpty());

    // Typed: value, controller and the caller's action.
    QTest::keyClicks(editOf(input), QStringLiteral("bob"));
    EXPECT_EQ(input->value(), "bob");
    EXPECT_EQ(controller.text(), "bob");
    // Only the last report is compared, since the text arrives key by key.
    EXPECT_EQ(changes.last(), "bob");
    EXPECT_FALSE(input->hasError());
    EXPECT_EQ(input->input()->input()->shownError(), QString());
    EXPECT_FALSE(input->input()->input()->props().hasError);

    // didChange from the form side reaches the controller.
    input->didChange(QStringLiteral("carol"));
    EXPECT_EQ(controller.text(), "carol");

    // Goes back to the text the controller held when the field was built, "alice", and not to the
    // latest "carol".
    input->reset();
    EXPECT_EQ(controller.text(), "alice");
    EXPECT_EQ(input->value(), "alice");
    EXPECT_FALSE(input->hasError());
    delete input;
    // The caller's controller outlives the field and nothing listens to it any more.
    controller.setText(QStringLiteral("after"));
}

// Covers a field whose controller is replaced while it is in use. The new controller's text
// becomes the value without a change signal, and from then on only the new one is read and
// written.
TEST_F(CommonInputsTest, TextInputMovesOverToASwappedController) {
    vexa::TextEditingController first(QStringLiteral("one"));
    vexa::TextEditingController second(QStringLiteral("two"));
    AppVexaTextInputParams p;
    p.controller = &first;
    p.hintText = QStringLiteral("name");
    p.autovalidateMode = vexa::AutovalidateMode::OnUserInteraction;
    p.validator = [](const QString& v) -> std::optional<QString> {
        return v.size() < 3 ? std::optional<QString>(QStringLiteral("short")) : std::nullopt;
    };
    auto* input = new AppVexaTextInput(p, &host);
    input->show();
    int changed = 0;
    // Connected before the swap, so that a signal sent during it would be counted.
    QObject::connect(input->fieldState(), &vexa::FormFieldState::changed, [&] { ++changed; });

    input->setController(&second);
    EXPECT_EQ(input->value(), "two");
    EXPECT_EQ(changed, 0);  // silently
    EXPECT_FALSE(input->hasError());
    EXPECT_EQ(input->input()->input()->controller(), &second);

    // The old controller still exists and can change, but the field must have stopped listening to
    // it.
    first.setText(QStringLiteral("ignored"));
    EXPECT_EQ(input->value(), "two");
    // Text set by code counts as interaction here: "x" has 1 character, fewer than the 3 the
    // validator wants, so the error shows without a key press.
    second.setText(QStringLiteral("x"));
    EXPECT_EQ(input->value(), "x");
    EXPECT_EQ(input->errorText(), "short");
    // The keys are added behind the "x" already there, which gives "xyz" and shows that typing
    // writes to the second controller.
    QTest::keyClicks(editOf(input), QStringLiteral("yz"));
    EXPECT_EQ(second.text(), "xyz");
    EXPECT_EQ(input->value(), "xyz");
    EXPECT_EQ(first.text(), "ignored");
    delete input;
}

TEST_F(CommonInputsTest, TextInputStyleOverridesFromParameters) {
    // The untouched variant, from which the expected value is taken wherever a case says that a
    // key keeps its own.
    const vexa::VariantConfig base = vexa::account_input_variants::getVexaVariant();
    struct Case {
        const char* name;
        std::function<void(AppVexaTextInputParams&)> set;
        QVariantMap layout;      // expected keys (QVariant() = as the variant has it)
        QVariantMap appearance;  // expected keys (QVariant() = as the variant has it)
    };
    // A default QVariant is invalid, which the loop below reads as "compare with the base
    // variant". It differs from a valid 0, which is a value to be matched.
    const QVariant keep;
    const QString placeholder = colorToHex(vexa::VexaTheme::colorFg().disabled());
    // Each row names just the keys it is about, and other keys go unchecked. In the translucent
    // row the alpha comes last, so 0x80 gives "#f1f6fb80", whereas Qt's own text form puts alpha
    // first.
    const QList<Case> cases{
        {"defaults",
         [](AppVexaTextInputParams&) {},
         {{"height", 44.0}, {"horizontalPadding", 12}, {"suffixGap", 0}, {"suffixPaddingInline", 0}},
         {{"placeholderColor", placeholder}, {"borderWidth", keep}, {"borderColor", keep}, {"fillColor", keep}}},
        {"border colour only draws width 1",
         [](AppVexaTextInputParams& p) { p.borderColor = QColor(0x11, 0x22, 0x33); },
         {},
         {{"borderColor", QStringLiteral("#112233")}, {"borderWidth", 1.0}}},
        {"border width 0 with a colour hides it",
         [](AppVexaTextInputParams& p) {
             // A colour alone brings width 1, as the row above shows. The explicit 0 must win over
             // that, so an unset width and a width of 0 are different inputs.
             p.borderColor = QColor(0x11, 0x22, 0x33);
             p.borderWidth = 0;
         },
         {},
         {{"borderWidth", 0.0}}},
        {"translucent fill keeps its alpha pair",
         [](AppVexaTextInputParams& p) { p.fillColor = QColor(0xF1, 0xF6, 0xFB, 0x80); },
         {},
         {{"fillColor", QStringLiteral("#f1f6fb80")}}},
        {"own padding and prefix gap",
         [](AppVexaTextInputParams& p) {
             p.horizontalPadding = 20;
             p.prefixTextGap = 8;
             p.height = 48;
         },
         {{"horizontalPadding", 20.0}, {"prefixTextGap", 8.0}, {"height", 48.0}},
         {}},
        {"design-system defaults kept",
         [](AppVexaTextInputParams& p) {
             // With this flag the padding of 30 set next has no effect, and the key keeps the
             // variant's value.
             p.useVexaDefaults = true;
             p.horizontalPadding = 30;
         },
         {{"horizontalPadding", keep}, {"suffixGap", keep}, {"suffixPaddingInline", keep}},
         {{"placeholderColor", keep}}},
    };
    for (const Case& c : cases) {
        // Fresh parameters for each row, so that no override leaks into the next.
        AppVexaTextInputParams p;
        c.set(p);
        const vexa::VariantConfig v = appTextInputVariant(p);
        for (auto it = c.layout.begin(); it != c.layout.end(); ++it) {
            // Picks the given value, or the base variant's when the row says to keep it.
            const QVariant want = it.value().isValid() ? it.value() : base.layout().value(it.key());
            EXPECT_EQ(v.layout().value(it.key()), want) << c.name << " layout " << it.key().toStdString();
        }
        for (auto it = c.appearance.begin(); it != c.appearance.end(); ++it) {
            const QVariant want = it.value().isValid() ? it.value() : base.appearance().value(it.key());
            EXPECT_EQ(v.appearance().value(it.key()), want) << c.name << " appearance " << it.key().toStdString();
        }
    }
    // An empty error text is no error.
    AppVexaTextInputParams p;
    EXPECT_FALSE(appTextInputProps(p, QString()).value("hasError").toBool());
    EXPECT_TRUE(appTextInputProps(p, QStringLiteral("bad")).value("hasError").toBool());
}

// Stands in for the country code picker. It remembers the parameters it was last asked with and
// returns a label named after the semantic identifier, so a test can check both what was passed
// and that the widget landed in the input.
class RecordingPickerFactory : public CountryCodePickerFactory {
public:
    QWidget* createPicker(const CountryCodePickerParams& params) override {
        last = params;
        auto* w = new QLabel(QStringLiteral("+86"));
        w->setObjectName(params.semanticIdentifier);
        return w;
    }
    // Empty until a picker has been asked for, which the test checks before reading it.
    std::optional<CountryCodePickerParams> last;
};

TEST_F(CommonInputsTest, PhoneTakesTwentyDigitsAndTheRegisteredPickerCodeTakesSixCharacters) {
    vexa::TextEditingController phone;
    AppVexaPhoneInputParams pp;
    pp.controller = &phone;
    pp.hintText = QStringLiteral("phone");
    pp.pickerSemanticIdentifier = QStringLiteral("login.phone.picker");
    {
        // No picker registered: no prefix at all.
        AppVexaPhoneInput bare(pp, &host);
        // This input lives in its own block, so it is gone before the factory is registered and
        // shows the state without one.
        EXPECT_EQ(bare.input()->input()->findChild<QWidget*>(QStringLiteral("login.phone.picker")), nullptr);
    }
    auto* factory = kit::Deps::instance().put<CountryCodePickerFactory>(std::make_shared<RecordingPickerFactory>());
    pp.countryCodes = {CountryCodeEntity{QStringLiteral("+86"), *IsoCode::fromName(QStringLiteral("CN")), u("中国"),
                                         QStringLiteral("China")}};
    auto* input = new AppVexaPhoneInput(pp, &host);
    input->show();
    // put() hands back the interface, so a cast is needed to reach the recorded parameters.
    auto* recording = dynamic_cast<RecordingPickerFactory*>(factory);
    ASSERT_TRUE(recording->last);
    EXPECT_EQ(recording->last->countryCodes.size(), 1);
    EXPECT_EQ(recording->last->semanticIdentifier, "login.phone.picker");
    EXPECT_NE(input->findChild<QWidget*>(QStringLiteral("login.phone.picker")), nullptr);
    // The typed text holds 23 digits among a letter, a dash and spaces. The others are dropped and
    // the first 20 digits stay, so the last three 9s are cut off.
    QTest::keyClicks(editOf(input), QStringLiteral("13a8-0013 8000 1234 5678 9999"));
    EXPECT_EQ(phone.text(), "13800138000123456789");
    EXPECT_EQ(input->value(), phone.text());
    EXPECT_EQ(input->input()->input()->props().keyboardType, "phone");
    delete input;
    // kit::Deps is shared by the whole process, so the factory is taken out again or later phone
    // inputs would show a picker.
    kit::Deps::instance().remove<CountryCodePickerFactory>();

    vexa::TextEditingController code;
    CommonCodeInputParams cp;
    cp.controller = &code;
    CommonCodeInput codeInput(cp, &host);
    codeInput.show();
    // Eight characters are typed and the first six stay, letters included. The "number" keyboard
    // type checked below is therefore a hint and no filter.
    QTest::keyClicks(editOf(&codeInput), QStringLiteral("12ab5678"));
    EXPECT_EQ(code.text(), "12ab56");  // not restricted to digits
    const vexa::MAccountInputProps& props = codeInput.input()->input()->props();
    EXPECT_EQ(props.keyboardType, "number");
    EXPECT_EQ(props.autofillHints, QStringList{QStringLiteral("oneTimeCode")});
    EXPECT_EQ(props.hintText, kit::tr(QStringLiteral("code")));
}

TEST_F(CommonInputsTest, PasswordEyeRunsTheTogglerWhoFlipsTheHiddenFlag) {
    vexa::TextEditingController controller(QStringLiteral("secret"));
    AppVexaPasswordInput* input = nullptr;
    int toggles = 0;
    AppVexaPasswordInputParams p;
    p.controller = &controller;
    p.hintText = QStringLiteral("password");
    p.toggleSemanticIdentifier = QStringLiteral("login.password.eye");
    // The input does not flip its own flag: it calls this action, and the owner sets the new
    // state. The lambda holds the pointer by reference because the input does not exist yet, so it
    // must not run before the assignment below.
    p.onToggleObscure = [&] {
        ++toggles;
        input->setObscureText(!input->obscureText());
    };
    input = new AppVexaPasswordInput(p, &host);
    input->resize(300, 60);
    input->show();
    settle();
    QLineEdit* edit = editOf(input);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    auto* eye = input->findChild<QWidget*>(QStringLiteral("login.password.eye"));
    ASSERT_NE(eye, nullptr);
    // Found before the click and read again after it, so the later check shows the same icon
    // object switching to another file.
    auto* icon = eye->findChild<CommonIconAsset*>();
    EXPECT_EQ(icon->file(), "not_display.png");
    // Hits a corner of the box and not the icon's middle, since the whole box has to react.
    QTest::mouseClick(eye, Qt::LeftButton, {}, QPoint(2, 2));  // anywhere in the box
    settle();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(editOf(input)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(icon->file(), "display_pwd.png");
    // Showing the password must not touch its text.
    EXPECT_EQ(controller.text(), "secret");
    const QVariantMap props = appPasswordInputProps(p);
    EXPECT_EQ(props.value("keyboardType"), "visiblePassword");
    EXPECT_FALSE(props.value("filled").toBool());
    delete input;
}

TEST_F(CommonInputsTest, InputsRenderInBothLanguages) {
    for (const Language& l : languages()) {
        setLanguage(l);
        QVBoxLayout* column = panel();
        QWidget* page = column->parentWidget();
        // These outlive the inputs that point to them, since the page is deleted at the end of the
        // same round.
        vexa::TextEditingController account, wrong(QStringLiteral("abc")), password(QStringLiteral("secret")),
            phone(QStringLiteral("13800138000")), code;
        AppVexaTextInputParams t;
        t.controller = &account;
        t.hintText = kit::tr(QStringLiteral("enterEmail"));
        t.fillColor = QColor(0xF1, 0xF6, 0xFB);
        column->addWidget(new AppVexaTextInput(t, page));
        // Copies the first field's hint and fill, so the two samples differ only in controller and
        // validation.
        AppVexaTextInputParams e = t;
        e.controller = &wrong;
        e.autovalidateMode = vexa::AutovalidateMode::Always;
        // Fails for any text and, validated always, puts an error line in the picture without
        // typing.
        e.validator = [](const QString&) -> std::optional<QString> {
            return kit::tr(QStringLiteral("invalidAddressFormat"));
        };
        column->addWidget(new AppVexaTextInput(e, page));
        AppVexaPasswordInputParams pw;
        pw.controller = &password;
        pw.hintText = kit::tr(QStringLiteral("enterPassword"));
        pw.fillColor = QColor(0xF1, 0xF6, 0xFB);
        column->addWidget(new AppVexaPasswordInput(pw, page));
        AppVexaPhoneInputParams ph;
        ph.controller = &phone;
        ph.hintText = kit::tr(QStringLiteral("enterPhoneNumber"));
        // A ready-made prefix is passed, so the sample needs no picker factory.
        auto* prefix = new QLabel(QStringLiteral("+86"));
        ph.prefix = prefix;
        ph.fillColor = QColor(0xF1, 0xF6, 0xFB);
        column->addWidget(new AppVexaPhoneInput(ph, page));
        CommonCodeInputParams cp;
        cp.controller = &code;
        auto* resend = new QLabel(kit::tr(QStringLiteral("getCode")));
        cp.suffix = resend;
        column->addWidget(new CommonCodeInput(cp, page));
        column->addStretch(1);
        savePng(QStringLiteral("inputs_%1.png").arg(l.name));
        // Removes the page with its inputs, so the next language is drawn on an empty window.
        delete page;
    }
}

// Select field --------------------------------------------------------------------------------

struct Node {
    QString id;
    QString name;
    // Joins both fields into one text, such as "n1|Tokyo", so two separate nodes with equal
    // contents give equal text. Node has no operator== to compare them with.
    std::string SerializeAsString() const { return (id + QLatin1Char('|') + name).toStdString(); }
};

// Adds a maker of field parameters whose callbacks write to the members below. The tests read
// those to see how often labels were asked for, which values were chosen and when the menu opened
// or closed.
class DropdownTest : public CommonInputsTest {
protected:
    using Field = CustomDropdownMDropdownField<Node>;

    // Builds everything anew on each call, the lambdas included, so two calls with the same nodes
    // give equal contents in different objects. The update test needs exactly that.
    Field::Params params(const QList<std::pair<Node, bool>>& nodes, std::optional<Node> value) {
        Field::Params p;
        for (const auto& [n, enabled] : nodes) {
            // The item's widget builder runs after the loop has ended, so it holds its own copy of
            // the node and no reference into the list.
            const Node copy = n;
            p.items.append({n, [copy]() { return new QLabel(copy.name); }, enabled});
        }
        p.value = std::move(value);
        p.title = kit::tr(QStringLiteral("network"));
        p.hintText = kit::tr(QStringLiteral("pleaseSelect"));
        p.labelBuilder = [this](const Node& n) {
            // Counts label requests, which shows whether an update made the field read its items
            // again.
            ++labels;
            return n.name;
        };
        p.onChanged = [this](const std::optional<Node>& n) { chosen.append(n); };
        p.onMenuStateChange = [this](bool open) { menuReports.append(open); };
        return p;
    }

    int labels = 0;
    // An entry may be empty, because the change action can also report that nothing is chosen.
    QList<std::optional<Node>> chosen;
    // Holds true for an opening and false for a closing, in the order they were reported.
    QList<bool> menuReports;
};

const Node kTokyo{QStringLiteral("n1"), QStringLiteral("Tokyo")};
const Node kOsaka{QStringLiteral("n2"), QStringLiteral("Osaka")};

// Walks one field through four updates: equal contents, another value, another enabled flag, and a
// list change just before the field is deleted. The menu stays open through the first two, and the
// third must close and reopen it.
TEST_F(DropdownTest, EqualItemsRebuildNothingAndChangedItemsReopenAnOpenMenu) {
    auto* field = new Field(params({{kTokyo, true}, {kOsaka, true}}, kTokyo), &host);
    field->setGeometry(16, 16, 352, 44);
    field->show();
    settle();
    EXPECT_EQ(field->rebuildCount(), 1);
    // One label for each of the two items; this is the number that must not grow on an equal
    // update.
    EXPECT_EQ(labels, 2);
    EXPECT_EQ(field->selectedIndex(), 0);
    EXPECT_EQ(field->field()->value(), "0");

    field->field()->openMenu();
    settle();
    ASSERT_TRUE(field->isMenuOpen());
    // A QPointer becomes null if the menu is deleted, so the comparison below fails properly and
    // does not read a dead widget.
    QPointer<QWidget> menu = field->field()->menuEntry();

    // New item objects with equal contents: no labels asked, the open menu left alone.
    field->setParams(params({{Node{kTokyo}, true}, {Node{kOsaka}, true}}, Node{kTokyo}));
    settle();
    // 100 ms is well past the 40 ms after which a reopening would come, so an unwanted one would
    // show in the checks below.
    clock.advance(100);
    settle();
    EXPECT_EQ(labels, 2);
    EXPECT_EQ(field->rebuildCount(), 1);
    EXPECT_TRUE(field->isMenuOpen());
    EXPECT_EQ(field->field()->menuEntry(), menu.data());

    // Only the value changes: rebuilt, the menu is not reopened.
    menuReports.clear();
    field->setParams(params({{kTokyo, true}, {kOsaka, true}}, kOsaka));
    settle();
    clock.advance(100);
    settle();
    EXPECT_EQ(field->rebuildCount(), 2);
    EXPECT_EQ(field->selectedIndex(), 1);
    EXPECT_TRUE(menuReports.isEmpty());

    // One enabled flag changes with the menu open: closed after the frame, open again 40 ms later.
    field->setParams(params({{kTokyo, true}, {kOsaka, false}}, kOsaka));
    // The rebuild happens within setParams(), while the closing waits for settle().
    EXPECT_EQ(field->rebuildCount(), 3);
    settle();
    EXPECT_EQ(menuReports, QList<bool>{false});
    EXPECT_FALSE(field->isMenuOpen());
    // One millisecond short of the delay; the next step of 1 completes the 40 ms and opens the
    // menu.
    clock.advance(39);
    settle();
    EXPECT_FALSE(field->isMenuOpen());
    clock.advance(1);
    settle();
    EXPECT_TRUE(field->isMenuOpen());
    EXPECT_EQ(menuReports, (QList<bool>{false, true}));
    clock.advance(300);
    settle();
    // The reopened menu is built from the new options: the disabled row cannot be tapped.
    QWidget* reopened = field->field()->menuEntry();
    ASSERT_NE(reopened, nullptr);
    // It has to be a new menu, since the old one was built while the second item was still
    // enabled.
    EXPECT_NE(reopened, menu.data());
    auto* row = reopened->findChild<vexa::MDropdownRow*>(QStringLiteral("m-dropdown-item-1"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isTappable());
    EXPECT_NE(row->findChild<QWidget*>(QStringLiteral("custom.dropdown.row.1")), nullptr);

    // A removed field is not reopened.
    field->setParams(params({{kTokyo, true}}, kOsaka));
    // Deleted while its menu is open and the list has just changed. Moving the clock by 100 ms
    // passes the time of a reopening, which must not touch the deleted field.
    delete field;
    settle();
    clock.advance(100);
    settle();
}

// Covers the keys the field compares and the states in which openMenu() does nothing, even when
// called directly from code.
TEST_F(DropdownTest, SignatureSelectionAndDisabledStates) {
    // Signature: value hash, "_", flag; "|" between; empty for none.
    EXPECT_EQ(dropdownItemsSignature({}), QString());
    EXPECT_EQ(dropdownItemsSignature({{12, true}, {7, false}}), "12_true|7_false");
    // Equal contents in separate objects must hash alike, or an equal update would count as a
    // change and rebuild the field.
    EXPECT_EQ(dropdownValueHash(Node{kTokyo}), dropdownValueHash(kTokyo));
    EXPECT_NE(dropdownValueHash(kOsaka), dropdownValueHash(kTokyo));

    // A value not among the items marks nothing.
    Field unknown(params({{kTokyo, true}}, Node{QStringLiteral("n9"), QStringLiteral("Gone")}), &host);
    // The parameters still hold the unknown node, yet the index is -1 and the inner field has no
    // value.
    EXPECT_EQ(unknown.selectedIndex(), -1);
    EXPECT_EQ(unknown.field()->value(), QString());

    // Enabled without a change action: disabled, arrows shown.
    Field::Params noChange = params({{kTokyo, true}}, kTokyo);
    noChange.onChanged = nullptr;
    // This and the other fields on the stack are children of the host. They are destroyed when the
    // test body ends, before the host, and so leave its child list in time.
    Field quiet(noChange, &host);
    quiet.show();
    settle();
    quiet.field()->openMenu();
    settle();
    EXPECT_FALSE(quiet.isMenuOpen());
    EXPECT_NE(quiet.field()->body()->arrow(), nullptr);

    // Not enabled: no arrow.
    Field::Params off = params({{kTokyo, true}}, kTokyo);
    off.enabled = false;
    Field disabled(off, &host);
    EXPECT_EQ(disabled.field()->body()->arrow(), nullptr);

    // No items: empty signature, the field does not open.
    Field empty(params({}, std::nullopt), &host);
    empty.show();
    EXPECT_EQ(empty.itemsSignature(), QString());
    empty.field()->openMenu();
    settle();
    EXPECT_FALSE(empty.isMenuOpen());
}

// The mark of the row `index` in the open menu (the newest, when a rebuild left an old one).
DropdownSelectionMark* markOf(CustomDropdownFieldCore* field, int index) {
    // The rows are looked for in the open menu only, so a closed menu gives null and the callers
    // have to allow for that.
    QWidget* menu = field->field()->menuEntry();
    if (!menu) return nullptr;
    // More than one row can carry this name after a rebuild. Walking from the back of the list
    // takes the latest one that has a mark.
    const auto rows = menu->findChildren<vexa::MDropdownRow*>(QStringLiteral("m-dropdown-item-%1").arg(index));
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (auto* mark = (*it)->findChild<DropdownSelectionMark*>()) return mark;
    return nullptr;
}

// Checks that the mark depends on the value alone and not on whether its row can be chosen, and
// that a change of value moves the dot gradually.
TEST_F(DropdownTest, TheMarkFollowsTheValueOnDisabledRowsAndMovesOver120ms) {
    auto* field = new Field(params({{kTokyo, true}, {kOsaka, false}}, kOsaka), &host);
    field->setGeometry(16, 16, 352, 44);
    field->show();
    settle();
    field->field()->openMenu();
    settle();
    clock.advance(300);
    settle();
    // The chosen item is disabled: its row still carries the dot, in the disabled mark colour.
    DropdownSelectionMark* osaka = markOf(field, 1);
    ASSERT_NE(osaka, nullptr);
    EXPECT_EQ(osaka->objectName(), "custom.dropdown.mark.selected");
    EXPECT_DOUBLE_EQ(osaka->dotScale(), 1.0);
    EXPECT_EQ(osaka->shownColor(), QColor(0xE5, 0xE6, 0xEB));
    ASSERT_NE(markOf(field, 0), nullptr);
    EXPECT_DOUBLE_EQ(markOf(field, 0)->dotScale(), 0.0);

    // The value moves to the enabled row while the menu is open: the dots cross over 120 ms.
    field->setParams(params({{kTokyo, true}, {kOsaka, false}}, kTokyo));
    settle();
    // Looks both marks up again on each call, because an update can replace the rows. A missing
    // mark gives -1, which fails the comparisons without dereferencing null.
    const auto dots = [&] {
        DropdownSelectionMark* tokyo = markOf(field, 0);
        DropdownSelectionMark* osaka = markOf(field, 1);
        return std::pair{tokyo ? tokyo->dotScale() : -1.0, osaka ? osaka->dotScale() : -1.0};
    };
    // No time has passed on the fake clock, so the dots still stand where they were before the
    // change.
    EXPECT_EQ(dots(), std::pair(0.0, 1.0));
    // 64 of 120 ms is a little over half. The bounds of 0.3 and 0.7 prove a movement under way
    // without fixing its curve.
    clock.advance(64);
    settle();
    const auto [tokyoHalf, osakaHalf] = dots();
    EXPECT_GT(tokyoHalf, 0.3);
    EXPECT_LT(tokyoHalf, 0.7);
    EXPECT_GT(osakaHalf, 0.3);
    EXPECT_LT(osakaHalf, 0.7);
    // Together 128 ms, past the 120, so both dots must have reached their exact end values.
    clock.advance(64);
    settle();
    EXPECT_EQ(dots(), std::pair(1.0, 0.0));
    delete field;
}

TEST_F(DropdownTest, ChoosingAnItemReportsItsValue) {
    auto* field = new Field(params({{kTokyo, true}, {kOsaka, true}}, std::nullopt), &host);
    field->setGeometry(16, 16, 352, 44);
    field->show();
    settle();
    field->field()->openMenu();
    settle();
    clock.advance(300);
    settle();
    // Rows are named by index, so row 1 is Osaka. The action must report the node itself, "n2",
    // and not the index the inner field works with.
    QWidget* row = field->field()->menuEntry()->findChild<QWidget*>(QStringLiteral("m-dropdown-item-1"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settle();
    // Exactly one report for one click; the checks stop here otherwise, since the next lines read
    // the entry.
    ASSERT_EQ(chosen.size(), 1);
    ASSERT_TRUE(chosen[0]);
    EXPECT_EQ(chosen[0]->id, "n2");
    delete field;
}

TEST_F(DropdownTest, RendersClosedAndOpenInBothLanguages) {
    for (const Language& l : languages()) {
        setLanguage(l);
        QVBoxLayout* column = panel();
        QWidget* page = column->parentWidget();
        auto* closed = new Field(params({{kTokyo, true}, {kOsaka, false}}, std::nullopt), page);
        column->addWidget(closed);
        Field::Params withIcon = params({{kTokyo, true}, {kOsaka, false}}, kTokyo);
        // With hintAsValue set, the chosen node's name is passed in as the hint text.
        withIcon.hintText = kTokyo.name;
        withIcon.hintAsValue = true;
        withIcon.iconName = QStringLiteral("info.png");
        auto* open = new Field(withIcon, page);
        column->addWidget(open);
        column->addStretch(1);
        settle();
        open->field()->openMenu();
        settle();
        clock.advance(400);
        savePng(QStringLiteral("dropdown_%1.png").arg(l.name));
        // Closed by hand while the field still exists, so that no open menu is carried into the
        // next language's picture.
        open->field()->closeMenu();
        delete page;
        settle();
    }
}

// Truncated text ------------------------------------------------------------------------------

TEST_F(CommonInputsTest, TipGeometryKeepsTheTipInTheWindowAndTheArrowUnderTheLine) {
    // The anchor sets where the tip starts and how wide it is, while the line sets what the arrow
    // points at. The two differ when a short line sits in a wide row.
    struct Case {
        const char* name;
        QRect anchor, line;
        int window;
        TipGeometry want;
    };
    // The top is the anchor's bottom plus 2: 50 + 20 + 2 = 72. The arrow offset is the line's
    // centre minus the tip's left minus 7, held between 8 and width - 22. In the first row that is
    // 160 - 100 - 7 = 53. In the second the tip moves left to 384 - 120 = 264 and the arrow would
    // be at 109, so it stops at 120 - 22 = 98.
    const QList<Case> cases{
        {"room on both sides", {100, 50, 120, 20}, {100, 50, 120, 20}, 384, {100, 72, 120, 53}},
        {"near the right edge moves left", {320, 50, 120, 20}, {320, 50, 120, 20}, 384, {264, 72, 120, 98}},
        {"near the left edge", {-10, 50, 120, 20}, {-10, 50, 40, 20}, 384, {0, 72, 120, 8}},
        {"anchor wider than the window", {0, 50, 500, 20}, {400, 50, 100, 20}, 384, {0, 72, 500, 443}},
        {"arrow never past W - 22", {300, 50, 60, 20}, {350, 50, 40, 20}, 384, {300, 72, 60, 38}},
    };
    for (const Case& c : cases) {
        const TipGeometry g = truncatedTipGeometry(c.anchor, c.line, c.window);
        EXPECT_EQ(g.left, c.want.left) << c.name;
        EXPECT_EQ(g.top, c.want.top) << c.name;
        EXPECT_EQ(g.width, c.want.width) << c.name;
        EXPECT_EQ(g.arrowOffset, c.want.arrowOffset) << c.name;
    }
    // A tip narrower than the arrow's margins keeps its arrow inside.
    const TipGeometry narrow = truncatedTipGeometry({10, 0, 6, 10}, {10, 0, 6, 10}, 384);
    // At a width of 6 the upper limit of width - 22 would be -16, below the lower one of 8, so
    // this size needs bounds of its own.
    EXPECT_GE(narrow.arrowOffset, 0);
    EXPECT_LE(narrow.arrowOffset, 6);
}

TEST_F(CommonInputsTest, TruncatedTextCutsWithThreeDotsAndShowsItsTipOnlyWhenCut) {
    QFont font = host.font();
    font.setPixelSize(14);
    const QString longName = QStringLiteral("Frankfurt-Enterprise-Gateway-Node-0042-Primary");
    EXPECT_EQ(elideWithDots(QStringLiteral("short"), font, 200), "short");
    const QString cut = elideWithDots(longName, font, 80);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
    // U+2026 is the single ellipsis character that Qt's own eliding inserts; the app's text must
    // have three plain dots.
    EXPECT_FALSE(cut.contains(QChar(0x2026)));
    // The limit covers the dots too, not just the text kept in front of them.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut), 80);

    auto* scroll = new QScrollArea(&host);
    scroll->setGeometry(host.rect());
    auto* content = new QWidget;
    // Far taller than the window, so the scroll bar has a range to move in when the test scrolls
    // later.
    content->resize(384, 2000);
    auto* row = new QWidget(content);
    row->setGeometry(16, 100, 352, 40);
    auto* fits = new TruncatedTextWithTip(QStringLiteral("Tokyo"), font, Qt::AlignLeft, {}, nullptr, row);
    fits->setGeometry(8, 10, 200, 20);
    // Passes the row as the anchor, so its tip takes the row's width of 352 and not the 90 of the
    // line.
    auto* line = new TruncatedTextWithTip(longName, font, Qt::AlignLeft, {}, row, row);
    line->setGeometry(250, 10, 90, 20);
    // Too wide for its 10 pixels and therefore cut, but blank, so there is nothing a tip could
    // show.
    auto* blanks =
        new TruncatedTextWithTip(QStringLiteral("                    "), font, Qt::AlignLeft, {}, nullptr, row);
    blanks->setGeometry(8, 10, 10, 20);
    scroll->setWidget(content);
    scroll->show();
    settle();

    // Sent by hand to each line in turn, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(fits, &enter);
    EXPECT_FALSE(fits->isCut());
    EXPECT_EQ(fits->tip(), nullptr);
    QCoreApplication::sendEvent(blanks, &enter);
    EXPECT_TRUE(blanks->isCut());
    EXPECT_EQ(blanks->tip(), nullptr);

    QCoreApplication::sendEvent(line, &enter);
    ASSERT_NE(line->tip(), nullptr);
    QWidget* tip = line->tip();
    // A tip that took mouse events could pull the pointer off the line below it, which would end
    // the hover that shows it.
    EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The tip's position is compared in the host's coordinates, so the line's own has to be mapped
    // through the scroll area first.
    const QPoint lineTop = line->mapTo(&host, QPoint(0, 0));
    EXPECT_EQ(tip->y(), lineTop.y() + line->height() + 2);
    EXPECT_EQ(tip->width(), row->width());  // the anchor's width
    settle();
    savePng(QStringLiteral("truncated_text_tip.png"));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(line, &leave);
    settle();
    EXPECT_EQ(line->tip(), nullptr);

    // A scroll of the list removes a shown tip at once.
    QCoreApplication::sendEvent(line, &enter);
    ASSERT_NE(line->tip(), nullptr);
    // No settle() follows: the tip must be gone when the scroll returns, or it would hang where
    // the line no longer is.
    scroll->verticalScrollBar()->setValue(30);
    EXPECT_EQ(line->tip(), nullptr);
    // Takes the content and its lines along, since setWidget() gave the content to the scroll
    // area.
    delete scroll;
    settle();
}

TEST_F(CommonInputsTest, TipOfAVeryLongTextStopsAtFiveLines) {
    for (const Language& l : languages()) {
        setLanguage(l);
        QVBoxLayout* column = panel();
        QWidget* page = column->parentWidget();
        QFont font = page->font();
        // The height expected below rests on this size: five lines of 14 * 1.3 = 18.2 make 91.
        font.setPixelSize(14);
        QString text =
            l.name == QLatin1String("zh") ? u("东京-企业专线-高速节点-") : QStringLiteral("Tokyo-Enterprise-");
        // Twenty repeats make the text need more than five lines at this width, so the limit is
        // what decides the height.
        text = text.repeated(20);
        auto* line = new TruncatedTextWithTip(text, font, Qt::AlignLeft, {}, nullptr, page);
        line->setFixedHeight(20);
        column->addWidget(line);
        column->addStretch(1);
        settle();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(line, &enter);
        ASSERT_NE(line->tip(), nullptr);
        settle();
        savePng(QStringLiteral("truncated_text_long_%1.png").arg(l.name));
        // Five lines of 14 * 1.3 between 12 above and below, under the 8-high arrow.
        EXPECT_EQ(line->tip()->height(), 8 + 24 + 91) << l.name.toStdString();
        delete page;
        settle();
    }
}

// Empty and error blocks ----------------------------------------------------------------------

class ScriptedMonitor : public ConnectivityMonitor {
public:
    explicit ScriptedMonitor(QList<LinkType> now) : now_(std::move(now)) {}
    // Answers with the links set last, so the first check sees those given to the constructor.
    QCoro::Task<QList<LinkType>> checkConnectivity() override { co_return now_; }
    bool startWatching() override { return true; }
    // Stores the links before it signals, so a listener that asks again from inside the signal
    // gets the same answer.
    void report(const QList<LinkType>& links) {
        now_ = links;
        emit changed(links);
    }

private:
    QList<LinkType> now_;
};

TEST_F(CommonInputsTest, ErrorBlockFollowsConnectivityReports) {
    auto owned = std::make_unique<ScriptedMonitor>(QList<LinkType>{LinkType::none});
    // The watch takes ownership in the next line. This plain pointer is kept to send reports and
    // is valid as long as the watch lives.
    ScriptedMonitor* monitor = owned.get();
    NetworkWatch watch(std::move(owned));
    // The first answer comes from a coroutine, so the test settles before it builds a block that
    // relies on the state.
    watch.initNetworkWatch();
    settle();
    int retries = 0;
    AppVexaErrorParams p;
    p.message = QStringLiteral("Device list failed");
    p.onRetry = [&] { ++retries; };
    // The block holds on to the watch, so it is deleted while the watch still exists.
    auto* block = new AppVexaError(watch, kit::Translations::instance(), p, &host);
    block->setGeometry(0, 0, 384, 400);
    block->show();
    settle();
    EXPECT_TRUE(block->isOffline());
    EXPECT_EQ(block->shownText(), kit::tr(QStringLiteral("networkConnectionError")));
    // Taken as a starting point, so the checks below count only the rebuilds that reports cause.
    const int builds = block->buildCount();

    monitor->report({LinkType::wifi});
    // Read without settle(), as a report has to take effect at once.
    EXPECT_FALSE(block->isOffline());
    EXPECT_EQ(block->shownText(), "Device list failed");
    EXPECT_EQ(block->buildCount(), builds + 1);
    monitor->report({LinkType::wifi});
    // The links changed but the block is still online, and only a switch between offline and
    // online is worth a rebuild.
    monitor->report({LinkType::wifi, LinkType::vpn});  // still online: no rebuild
    EXPECT_EQ(block->buildCount(), builds + 1);

    // A tap anywhere, the empty gaps included.
    QTest::mouseClick(block, Qt::LeftButton, {}, QPoint(2, block->height() - 2));
    EXPECT_EQ(retries, 1);
    delete block;
    monitor->report({LinkType::none});  // nobody left to rebuild
}

TEST_F(CommonInputsTest, EmptyVariantAndSharedAssets) {
    const vexa::VariantConfig v = appEmptyVariant({});
    // Sizes are stored as text with a unit and not as numbers, so the comparison needs exactly
    // this form.
    EXPECT_EQ(v.layout().value("imageHeight"), "150.0px");
    EXPECT_EQ(v.layout().value("imageFontSize"), "150.0px");
    EXPECT_EQ(v.layout().value("gap"), "0.0px");
    EXPECT_EQ(v.layout().value("center"), "false");
    const QString aux = vexa::VexaTheme::colorFg().auxiliary().name().toLower();
    EXPECT_EQ(v.itemDefaults().value("color"), aux);
    // Guards the access to the first entry in the next line.
    ASSERT_FALSE(v.item().isEmpty());
    EXPECT_EQ(v.item()[0].value("color"), aux);
    EXPECT_EQ(dimensionText(12.5), "12.5px");

    const CommonAssetIcon icon(QStringLiteral("icon_nodata.png"));
    EXPECT_EQ(icon.assetName(), "packages/shared/assets/icons/icon_nodata.png");
    EXPECT_FALSE(icon.pixmap(QSizeF(24, 24)).isNull());
    // A file that does not exist gives a null pixmap, which a caller can test for.
    EXPECT_TRUE(CommonAssetIcon(QStringLiteral("missing.png")).pixmap(QSizeF(24, 24)).isNull());
    const CommonImageAsset missing(QStringLiteral("missing.png"), 40, std::nullopt);
    // The width asked for is kept without a picture, so the layout around it does not move.
    EXPECT_EQ(missing.width(), 40);
}

TEST_F(CommonInputsTest, EmptyAndErrorBlocksRenderInBothLanguages) {
    // Reports a working link, so the pictures show the error block in its online state.
    auto owned = std::make_unique<ScriptedMonitor>(QList<LinkType>{LinkType::wifi});
    NetworkWatch watch(std::move(owned));
    watch.initNetworkWatch();
    settle();
    for (const Language& l : languages()) {
        setLanguage(l);
        QVBoxLayout* column = panel();
        QWidget* page = column->parentWidget();
        AppVexaEmptyParams e;
        e.description = kit::tr(QStringLiteral("feedbackEmptyTitle"));
        column->addWidget(new AppVexaEmpty(e, page));
        AppVexaErrorParams p;
        p.bottomSpace = 0;
        column->addWidget(new AppVexaError(watch, kit::Translations::instance(), p, page));
        column->addStretch(1);
        settle();
        savePng(QStringLiteral("empty_error_%1.png").arg(l.name));
        // The picture's widget is looked for by name, because a saved image alone would not fail
        // if it were absent.
        EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("mempty-asset-image")), nullptr);
        // The error block on this page refers to the watch, so the page goes first, and the next
        // language starts with an empty window.
        delete page;
    }
}

}  // namespace
