#include "look/HoverPointer.h"

#include "queue/MainWindow.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace varomel {

namespace {

void showUnlessBusy(MainWindow& window, int code) {
    // The hourglass stays until the operation that set it is over.
    if (window.pointerCode() != PointerCode::Busy)
        window.setPointerCode(code);
}

bool isHover(const QEvent* event) {
    return event->type() == QEvent::MouseMove || event->type() == QEvent::Enter;
}

// Qt hands a move that a child ignores on to its parent; the parent's rule must not run
// then, since the pointer is over the child.
bool isOverAChild(const QWidget* widget, QEvent* event) {
    QPointF position;
    if (event->type() == QEvent::MouseMove)
        position = static_cast<QMouseEvent*>(event)->position();
    else
        position = static_cast<QEnterEvent*>(event)->position();
    return widget->childAt(position.toPoint()) != nullptr;
}

} // namespace

void showHandUnlessBusy(MainWindow& window) {
    showUnlessBusy(window, PointerCode::Hand);
}

void showDefaultUnlessBusy(MainWindow& window) {
    showUnlessBusy(window, PointerCode::Default);
}

HoverPointer::HoverPointer(MainWindow& window, QObject* parent)
    : QObject(parent), m_window(window) {}

void HoverPointer::watch(QWidget* control, Rule rule) {
    m_rules.insert(control, rule);
    QList<QWidget*> parts = control->findChildren<QWidget*>();
    parts.prepend(control);
    for (QWidget* part : parts) {
        part->installEventFilter(this);
        // Moves without a pressed button reach a widget only while it tracks the mouse.
        part->setMouseTracking(true);
    }
}

bool HoverPointer::eventFilter(QObject* watched, QEvent* event) {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget != nullptr && isHover(event) && !isOverAChild(widget, event))
        if (const Rule* rule = ruleFor(widget))
            apply(*rule);
    return false;
}

const HoverPointer::Rule* HoverPointer::ruleFor(const QWidget* widget) const {
    for (; widget != nullptr; widget = widget->parentWidget())
        if (auto found = m_rules.constFind(widget); found != m_rules.cend())
            return &found.value();
    return nullptr;
}

void HoverPointer::apply(Rule rule) {
    if (rule == Rule::Hand)
        showHandUnlessBusy(m_window);
    else if (rule == Rule::Default)
        showDefaultUnlessBusy(m_window);
}

} // namespace varomel
