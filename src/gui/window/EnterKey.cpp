/*
 * Lets plain Return or keypad Enter click a button through an event filter, which swallows the
 * key.
 */
#include "window/EnterKey.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace varomel {

namespace {

class EnterPresses final : public QObject {
public:
    // The filter is parented to the button, so it is deleted along with it.
    explicit EnterPresses(QAbstractButton& button) : QObject(&button), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_button || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keypad Enter carries KeypadModifier, so it is masked out; Shift+Return or Ctrl+Enter
        // passes through.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!enter || !plain)
            return false;
        if (!key->isAutoRepeat() && m_button.isEnabled())
            m_button.animateClick();
        // Repeats and presses on a disabled button are still consumed.
        return true;
    }

private:
    QAbstractButton& m_button;
};

} // namespace

void pressOnEnter(QAbstractButton& button) {
    button.installEventFilter(new EnterPresses(button));
}

} // namespace varomel
