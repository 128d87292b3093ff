#pragma once

class QAbstractButton;

namespace varomel {

// Return and the keypad's Enter press the button while it has the keyboard, as Space does
// (a held key presses it once). Elsewhere the keys keep their own meaning.
void pressOnEnter(QAbstractButton& button);

} // namespace varomel
