#pragma once

#include <QHash>
#include <QObject>

class QWidget;

namespace varomel {

class MainWindow;

// Mouse-move handler of the six push buttons: the hand, unless the hourglass shows.
void showHandUnlessBusy(MainWindow& window);

// Mouse-move handler of the window surface, Frame1, Text1 and ListView1: the default pointer,
// unless the hourglass shows.
void showDefaultUnlessBusy(MainWindow& window);

// Runs the hover rules on the main window's controls. Only the innermost control under the
// pointer counts, as if each control had its own mouse-move handler: a move over a button
// inside the frame is the button's, not the frame's.
class HoverPointer final : public QObject {
    Q_OBJECT

public:
    enum class Rule {
        Hand,      // showHandUnlessBusy
        Default,   // showDefaultUnlessBusy
        NoHandler, // the pointer code stays as it was
    };

    HoverPointer(MainWindow& window, QObject* parent);

    // Gives a control and the parts it is made of (a list's viewport and header) a rule.
    void watch(QWidget* control, Rule rule);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Rule* ruleFor(const QWidget* widget) const;
    void apply(Rule rule);

    MainWindow& m_window;
    QHash<const QWidget*, Rule> m_rules;
};

} // namespace varomel
