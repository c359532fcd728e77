// The tuner's button images, drawn in code: 32 x 16 pixels holding two 16 x 16 frames side by
// side, the normal one on the left and the disabled one on the right.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace orvandel::gui {

// "INFO", "MASTER", "MIC", "HDS", "OPEN", "SAVE", "CNT", "RST".
const QStringList& ButtonImageNames();
// The two-frame image of a name; a null pixmap for an unknown name.
QPixmap ButtonImage(const QString& name);
// An icon of the two frames: the left one for the normal state, the right one when disabled.
QIcon ButtonIcon(const QString& name);

}  // namespace orvandel::gui
