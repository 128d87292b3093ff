/*
 * Reads a skin file as UTF-8 text and applies it as a Qt style sheet, either to one window or to
 * the whole application. loadSkin must succeed before applyWindow, which otherwise fails; while
 * the engine is disabled, applyWindow returns success and changes nothing. With the uniform style
 * on, the window and its current child widgets share one Fusion style that the engine creates on
 * first use and owns.
 */
#include "look/SkinEngine.h"

#include <QApplication>
#include <QFile>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace varomel {

namespace {

Result<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            FailureNumber::PathFileAccess,
            QStringLiteral("The skin file %1 cannot be read: %2.").arg(path, file.errorString()));
    // The whole content is decoded first and then checked: any invalid byte sequence fails the
    // load, while an empty file decodes to an empty text without error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(file.readAll());
    if (utf8.hasError())
        return fail(FailureNumber::InvalidArgument,
                    QStringLiteral("The skin file %1 is not a UTF-8 text.").arg(path));
    return text;
}

} // namespace

StyleSheetSkin::StyleSheetSkin(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("SkinFramework1"));
}

StyleSheetSkin::~StyleSheetSkin() = default;

Result<> StyleSheetSkin::loadSkin(const QString& path) {
    Result<QString> text = readText(path);
    if (!text)
        return std::unexpected(text.error());
    // The flag is kept apart from the text because an empty sheet is a valid skin. A failed load
    // returns earlier and leaves the previous sheet and flag as they were.
    m_styleSheet = *text;
    m_loaded = true;
    return {};
}

Result<> StyleSheetSkin::applyWindow(QWidget& window) {
    if (!m_enabled)
        return {};
    // The enabled check comes first, so a disabled engine with no skin still succeeds.
    if (!m_loaded)
        return fail(FailureNumber::InvalidArgument, QStringLiteral("No skin has been loaded."),
                    QStringLiteral("SkinFramework"));
    if (m_uniformStyle)
        useUniformStyle(window);
    // Without WindowOnly, the sheet goes to the application. If the instance is no QApplication,
    // nothing is styled and success is still returned.
    if (m_options & SkinOption::WindowOnly)
        window.setStyleSheet(m_styleSheet);
    else if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        application->setStyleSheet(m_styleSheet);
    return {};
}

// The same skin looks alike on every desktop when it is drawn over the same built-in style.
void StyleSheetSkin::useUniformStyle(QWidget& window) {
    // m_style is a QPointer, so it turns null if the style object is deleted, and a fresh one is
    // made here.
    if (m_style.isNull()) {
        m_style = QStyleFactory::create(QStringLiteral("Fusion"));
        // A missing Fusion style leaves the widgets on their current style and reports nothing.
        if (m_style.isNull())
            return;
        // QWidget::setStyle does not take ownership, so the engine parents the style and deletes
        // it with itself.
        m_style->setParent(this);
    }
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    // findChildren is recursive but leaves out the window itself, hence the prepend.
    widgets.prepend(&window);
    for (QWidget* widget : widgets)
        widget->setStyle(m_style);
}

} // namespace varomel
