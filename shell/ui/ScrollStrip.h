#pragma once

#include <QScrollArea>

// A strip of controls (filters, buttons) that scrolls sideways when its
// window is narrower than the strip, so the window can shrink (four windows
// side by side on a small screen) without cutting its controls. As high as
// the strip, with room for the scroll bar only while it shows.
class CScrollStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit CScrollStrip(QWidget* strip, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int NeededHeight() const;
};
