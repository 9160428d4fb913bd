// The view of one online graph slot (or of strip charts overlaid at one place): a child widget of the
// screen's window with a back-store picture of its own. A strip chart's points are drawn into the picture by
// the background pass, one at a time; a value display's text is drawn into it whenever its interval
// elapses. The widget only copies the picture.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class PlainGraph;

class KL_Value : public QWidget {
    Q_OBJECT
public:
    // type 1 value display, 2 strip chart; num the 0-based slot index.
    KL_Value(QWidget *parent, PlainGraph *pg, int16_t num, int16_t type, const QRect &frame);
    QPointer<PlainGraph> pg;
    int16_t num = 0;
    int16_t type = 0;
    QImage store;

protected:
    void paintEvent(QPaintEvent *event) override;
};
