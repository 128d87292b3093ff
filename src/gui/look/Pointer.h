#pragma once

#include "platform/Failure.h"

#include <QByteArray>
#include <QCursor>
#include <QPoint>
#include <QSize>
#include <QString>

namespace varomel {

// What the header of a cursor file says about its first picture.
struct CursorFileHeader {
    QSize size;
    QPoint hotSpot;
};

// Reads the 6-byte file header and the first 16-byte picture entry of a cursor file. Image
// readers give the picture but not its hot spot, so the program reads the header itself.
// The failure's text says what is wrong, without naming a file.
Result<CursorFileHeader> readCursorFileHeader(const QByteArray& file);

// Loads a cursor file as the window's custom pointer picture, with the hot spot its header
// gives. A failure names the file and what is wrong with it.
Result<QCursor> loadPointerPicture(const QString& path);

} // namespace varomel
