/*
 * Keeps the picture in m_pantalla, apart from the widget. Dibujar changes that image and asks for
 * an update of the part touched; paintEvent later copies the exposed rectangles from it. Repintar
 * starts again from m_fondo and lets the callback draw over it.
 */
#include "shell/Superficie.h"

#include <QPaintEvent>
#include <QPainter>

namespace plcmon::shell {

QRect RectCaja(synoptic::Caja caja) {
    switch (caja) {
    case synoptic::Caja::PaintBox1:
        return {118, 308, 201, 25};
    case synoptic::Caja::PaintBox2:
        return {211, 150, 281, 183};
    case synoptic::Caja::PaintBox3:
        return {384, 293, 248, 20};
    }
    return {};
}

TSuperficie::TSuperficie(const QImage& fondo, QWidget* parent)
    : QWidget(parent), m_fondo(fondo.convertToFormat(QImage::Format_RGB32)), m_pantalla(m_fondo) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    setFixedSize(m_fondo.size());
}

void TSuperficie::Dibujar(synoptic::Caja caja, int x, int y, const synoptic::TBitmap* sprite) {
    const auto* bmp = dynamic_cast<const TBitmapQt*>(sprite);
    if (bmp == nullptr || bmp->Imagen().isNull()) {
        return;
    }
    const QRect box = RectCaja(caja);
    // x and y count from the box's corner, and what falls outside the box is cut. In PaintBox1,
    // 201 wide, a sprite 20 wide at x = 190 keeps 11 columns.
    const QRect destino = QRect(box.topLeft() + QPoint(x, y), bmp->Imagen().size()) & box;
    if (destino.isEmpty()) {
        return;
    }
    {
        QPainter p(&m_pantalla);
        p.setClipRect(box);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(box.topLeft() + QPoint(x, y), bmp->Imagen());
    }
    update(destino);
}

void TSuperficie::Repintar() {
    {
        QPainter p(&m_pantalla);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_fondo);
    }
    // The painter above is gone by now: an image takes one active painter at a time, and Dibujar
    // opens its own on m_pantalla.
    if (m_repintar) {
        m_repintar();
    }
    update();
}

void TSuperficie::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    for (const QRect& r : e->region()) {
        p.drawImage(r, m_pantalla, r);
    }
}

void TSuperficie::showEvent(QShowEvent* e) {
    // First show, and restore from minimised (the window's children are shown
    // again then): the window system asks for the whole picture, drawn from the state.
    Repintar();
    QWidget::showEvent(e);
}

} // namespace plcmon::shell
