// How a pane draws its rows and edits a name in place: the cursor row as a bar (full in the
// active pane, pale with a dotted frame in the other one), marked rows in bold red (yellow on the
// bar), and the editor of a rename (Shift+F6), whose Enter asks the pane for the rename.
#pragma once

class QAbstractItemDelegate;

namespace brasspane {

class Pane;

QAbstractItemDelegate* MakePaneDelegate(Pane* pane);

}  // namespace brasspane
