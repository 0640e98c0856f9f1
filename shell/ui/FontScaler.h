#pragma once

class QWidget;

// The windows are laid out for 8-point text. Another configured size scales
// a window being created and every control in it by fontSize / 8.
class FontScaler {
public:
    static constexpr int kDesignSize = 8;
    static void Apply(QWidget* form, int fontSize);
    // A size designed for 8 points, for the window `widget` lies in: what a
    // control sets after its window was created (column widths of a result).
    static int Scaled(const QWidget* widget, int designed);
};
