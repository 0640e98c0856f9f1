#pragma once

class QAbstractButton;
class QWidget;

// Return or Enter in a window presses its run button, as in a dialog: only
// a key that no control of the window took (a multi-line editor, a grid's
// editor or an open list keep theirs), and not while another push button
// or a grid has the focus. A disabled or hidden button is not pressed.
void PressOnEnter(QWidget* window, QAbstractButton* button);
