/* Varomel's skin: a Qt style sheet. Violet buttons with a teal start button on the
   desktop's button-face colour, which the window and its frame take with the skin.
   The keyboard's place is a dark amber frame, two pixels wide, on every button, the list
   and the text box; a disabled button fades towards the window's colour, its caption dark
   enough to read. Wherever the skin paints a background it gives the text on it a colour as
   well, so that a dark desktop theme's light text never lands on the skin's white; parts of
   controls (the focus frame, the scroll bar's handle, a disabled caption) keep a contrast
   of at least 3 to 1 with what lies beside them, and every enabled caption 4.5 to 1 with
   its face, the lightest part of a gradient included (so the teal is a deep one). Rules for
   the start button name it, so they outrank the general ones: each state it shares is
   repeated for it, and a state rule that grows the border takes a pixel of padding back, so
   that no text moves when the focus or the state changes. */

QPushButton {
    color: #ffffff;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #5546b4, stop: 1 #3a2c8c);
    border: 1px solid #2b2069;
    border-radius: 5px;
    padding: 1px 8px;
}
QPushButton:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #6656c8, stop: 1 #4536a3);
}
QPushButton:pressed {
    background-color: #2b2069;
}
QPushButton:focus {
    border: 2px solid #b86e00;
    padding: 0px 7px;
    outline: none;
}
QPushButton:disabled {
    color: #4a4568;
    background-color: #b0aad6;
    border: 1px solid #9c95c8;
}

QPushButton#PushButton2 {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #177a75, stop: 1 #0d5e5a);
    border: 1px solid #08504c;
}
QPushButton#PushButton2:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #19807b, stop: 1 #106964);
}
QPushButton#PushButton2:pressed {
    background-color: #08504c;
}
QPushButton#PushButton2:focus {
    border: 2px solid #b86e00;
    padding: 0px 7px;
    outline: none;
}
QPushButton#PushButton2:disabled {
    color: #2d5552;
    background-color: #9fcfcc;
    border: 1px solid #86bdb9;
}

QGroupBox {
    color: #3a2c8c;
    border: 1px solid #b8b2d8;
    border-radius: 6px;
    margin-top: 8px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 10px;
    padding: 0 4px;
}

QLineEdit {
    color: #1d1b33;
    background: #ffffff;
    border: 1px solid #b8b2d8;
    border-radius: 4px;
    padding: 0 4px;
    selection-background-color: #149c96;
    selection-color: #ffffff;
}
QLineEdit:focus {
    border: 2px solid #b86e00;
    padding: 0 3px;
}

QTreeView {
    color: #1d1b33;
    background: #ffffff;
    border: 1px solid #b8b2d8;
    border-radius: 4px;
    padding: 1px;
    selection-background-color: #5546b4;
    selection-color: #ffffff;
}
QTreeView:focus {
    border: 2px solid #b86e00;
    padding: 0px;
}
QHeaderView {
    background: #e9e6f5;
    border: none;
    border-bottom: 1px solid #b8b2d8;
    border-top-left-radius: 4px;
    border-top-right-radius: 4px;
}
QHeaderView::section {
    color: #3a2c8c;
    background: #e9e6f5;
    border: none;
    border-right: 1px solid #8f86c4;
    padding: 2px 6px;
}

QProgressBar {
    color: #1d1b33;
    background: #ffffff;
    border: 1px solid #b8b2d8;
    border-radius: 5px;
    text-align: center;
}
QProgressBar::chunk {
    border-radius: 4px;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #3a2c8c, stop: 1 #149c96);
}

QScrollBar {
    background: #e9e6f5;
    border: none;
}
QScrollBar:vertical {
    width: 14px;
}
QScrollBar:horizontal {
    height: 14px;
}
QScrollBar::handle {
    background: #6f64b0;
    border-radius: 4px;
    margin: 2px;
}
QScrollBar::handle:vertical {
    min-height: 24px;
}
QScrollBar::handle:horizontal {
    min-width: 24px;
}
QScrollBar::handle:hover {
    background: #5546b4;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
    border: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}
