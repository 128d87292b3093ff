/*
 * Serves a skin control through numbered dispatch calls. invoke routes each identifier to a
 * handler that checks the call's kind, argument count and types before touching state. LoadSkin
 * reads a file as UTF-8 and keeps its path and text; ApplyWindow sets that text as a style sheet
 * on the window or on the application. Since state persists and Enabled starts false, a skin must
 * be loaded and Enabled set true before ApplyWindow restyles anything.
 */
#include "look/SkinControl.h"

#include <QApplication>
#include <QFile>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace varomel {

namespace {

constexpr qint32 kTypeMismatch = 13;
constexpr qint32 kNotSupported = 438;
constexpr qint32 kWrongArguments = 450;

std::unexpected<Failure> wrongArguments() {
    return fail(kWrongArguments,
                QStringLiteral("Wrong number of arguments or invalid property assignment"),
                QStringLiteral("SkinFramework"));
}

std::unexpected<Failure> typeMismatch() {
    return fail(kTypeMismatch, QStringLiteral("Type mismatch"), QStringLiteral("SkinFramework"));
}

// A method's outcome as the value a dispatch call gives back.
Result<QVariant> asDispatchResult(const Result<>& outcome) {
    if (!outcome)
        return std::unexpected(outcome.error());
    return QVariant();
}

// Methods need exactly their own argument count: LoadSkin with one or three arguments is a
// wrong-arguments failure.
bool isCall(DispatchKind kind, const QVariantList& arguments, qsizetype count) {
    return kind == DispatchKind::Method && arguments.size() == count;
}

bool isPut(DispatchKind kind, const QVariantList& arguments) {
    return kind == DispatchKind::PropertyPut && arguments.size() == 1;
}

bool isGet(DispatchKind kind, const QVariantList& arguments) {
    return kind == DispatchKind::PropertyGet && arguments.isEmpty();
}

Result<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            FailureNumber::PathFileAccess,
            QStringLiteral("The skin file %1 cannot be read: %2.").arg(path, file.errorString()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(file.readAll());
    // A file with any invalid UTF-8 is refused as a whole, rather than loaded with replacement
    // characters.
    if (utf8.hasError())
        return fail(FailureNumber::InvalidArgument,
                    QStringLiteral("The skin file %1 is not a UTF-8 text.").arg(path));
    return text;
}

} // namespace

SkinControl::SkinControl(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("SkinFramework1"));
}

SkinControl::~SkinControl() = default;

Result<QVariant> SkinControl::invoke(int dispatchId, DispatchKind kind,
                                     const QVariantList& arguments) {
    switch (dispatchId) {
    case SkinDispatchId::Options:
        return invokeOptions(kind, arguments);
    case SkinDispatchId::LoadSkin:
        return invokeLoadSkin(kind, arguments);
    case SkinDispatchId::ApplyWindow:
        return invokeApplyWindow(kind, arguments);
    case SkinDispatchId::UniformStyle:
        return invokeSwitch(m_uniformStyle, kind, arguments);
    case SkinDispatchId::Enabled:
        return invokeSwitch(m_enabled, kind, arguments);
    default:
        // Any other identifier, 4 or 6 for instance, is reported as not supported.
        return fail(kNotSupported, QStringLiteral("Object doesn't support this property or method"),
                    QStringLiteral("SkinFramework"));
    }
}

Result<QVariant> SkinControl::invokeOptions(DispatchKind kind, const QVariantList& arguments) {
    if (isGet(kind, arguments))
        return QVariant::fromValue(m_options);
    if (!isPut(kind, arguments))
        return wrongArguments();
    // The type must be exactly Int: a variant holding a qint64 or a double is a type mismatch even
    // when its value fits.
    if (arguments[0].typeId() != QMetaType::Int)
        return typeMismatch();
    m_options = arguments[0].toInt();
    return QVariant();
}

Result<QVariant> SkinControl::invokeSwitch(bool& value, DispatchKind kind,
                                           const QVariantList& arguments) {
    if (isGet(kind, arguments))
        return QVariant(value);
    if (!isPut(kind, arguments))
        return wrongArguments();
    // Only a Bool passes; an Int of 1 is a type mismatch.
    if (arguments[0].typeId() != QMetaType::Bool)
        return typeMismatch();
    value = arguments[0].toBool();
    return QVariant();
}

Result<QVariant> SkinControl::invokeLoadSkin(DispatchKind kind, const QVariantList& arguments) {
    if (!isCall(kind, arguments, 2))
        return wrongArguments();
    if (arguments[0].typeId() != QMetaType::QString || arguments[1].typeId() != QMetaType::QString)
        return typeMismatch();
    // The second string is checked for its type, but LoadSkin does not use it.
    return asDispatchResult(LoadSkin(arguments[0].toString(), arguments[1].toString()));
}

Result<QVariant> SkinControl::invokeApplyWindow(DispatchKind kind, const QVariantList& arguments) {
    if (!isCall(kind, arguments, 1))
        return wrongArguments();
    // The result is null both for an argument that is not a widget and for a null widget, and
    // either case is a type mismatch.
    auto* window = arguments[0].value<QWidget*>();
    if (window == nullptr)
        return typeMismatch();
    return asDispatchResult(ApplyWindow(window));
}

Result<> SkinControl::LoadSkin(const QString& path, const QString&) {
    Result<QString> text = readText(path);
    if (!text)
        return std::unexpected(text.error());
    // Path and text change together, and only after a successful read; a failed load leaves the
    // earlier skin in place.
    m_skinPath = path;
    m_styleSheet = *text;
    return {};
}

Result<> SkinControl::ApplyWindow(QWidget* window) {
    // While disabled, the call succeeds without checking that a skin was loaded.
    if (!m_enabled)
        return {};
    if (m_skinPath.isEmpty())
        return fail(FailureNumber::InvalidArgument, QStringLiteral("No skin has been loaded."),
                    QStringLiteral("SkinFramework"));
    // The built-in style goes on before the style sheet, which is then drawn over it.
    if (m_uniformStyle)
        useUniformStyle(window);
    if (m_options & SkinOption::WindowOnly)
        window->setStyleSheet(m_styleSheet);
    else if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        application->setStyleSheet(m_styleSheet);
    return {};
}

// The same skin looks alike on every desktop when it is drawn over the same built-in style.
void SkinControl::useUniformStyle(QWidget* window) {
    // Fusion is created once, owned by this control and reused. The guard turns null if the style
    // is destroyed, and a new one is then made.
    if (m_style.isNull()) {
        m_style = QStyleFactory::create(QStringLiteral("Fusion"));
        if (m_style.isNull())
            return;
        m_style->setParent(this);
    }
    // Only the widgets present now get the style; controls created later keep their own.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets)
        widget->setStyle(m_style);
}

} // namespace varomel
