/*
 * Draws the signals as a scrolling timing diagram whose right edge is the latest time known.
 * Anadir and SetAhora pass 32-bit ticks through Desenvolver, which turns them into a 64-bit time
 * line; Anadir stores points where something changed, in time order. Geometria is worked out
 * afresh from the size and font for painting, cursor reading and repaint decisions, so these agree
 * on where things are. The mouse sets m_cursor, and wheel and keys change the window through Zoom.
 */
#include "diagnostico/qt/DiagramaSenales.h"

#include "diagnostico/Hora.h"
#include "diagnostico/Vcd.h"

#include "link/Ordenes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace plcmon::diagnostico {

namespace {

constexpr int kSenales = 13;
// The first seven signals are inputs and the rest outputs; labels, headings and colours split the
// rows here.
constexpr int kEntradas = 7;
constexpr int kMargen = 6;
// Must stay in ascending order: Zoom searches it with lower_bound.
constexpr std::array<std::uint32_t, 9> kNiveles = {2000,  5000,   10000,  20000, 30000,
                                                   60000, 120000, 300000, 600000};

// "-20 s", "-1.5 s", "-2 min": time before the right edge.
QString TextoAtras(std::int64_t ms, bool decimales) {
    if (ms == 0) {
        return QStringLiteral("0");
    }
    // Whole minutes alone are shown as minutes: 120000 gives "-2 min", but 90000 gives "-90 s".
    if (ms % 60000 == 0 && ms >= 60000) {
        return QStringLiteral("-%1 min").arg(ms / 60000);
    }
    return QStringLiteral("-%1 s").arg(double(ms) / 1000.0, 0, 'f', decimales ? 1 : 0);
}

} // namespace

TDiagramaSenales::TDiagramaSenales(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(tr("Rueda o +/-: escala de tiempo"));
    MedirEtiquetas();
}

QString TDiagramaSenales::Etiqueta(int senal) {
    const auto& b = link::BitsES()[static_cast<std::size_t>(senal)];
    // Bit numbers start again at the first output: signal 3 ends in "000.03" and signal 7 in
    // "100.00" when the table marks them as input and output.
    const int bit = senal < kEntradas ? senal : senal - kEntradas;
    return QStringLiteral("%1 %2.%3")
        .arg(QLatin1String(b.nombre), b.salida ? QStringLiteral("100") : QStringLiteral("000"))
        .arg(bit, 2, 10, QLatin1Char('0'));
}

std::int64_t TDiagramaSenales::Desenvolver(std::uint32_t ms) {
    // The first tick anchors the time line; later ones are measured from it.
    if (!m_hayTiempo) {
        m_hayTiempo = true;
        m_crudo = ms;
        m_ahora = ms;
        return m_ahora;
    }
    // Ticks on a 32-bit count: a step is the signed difference.
    const auto d = static_cast<std::int32_t>(ms - m_crudo);
    const std::int64_t t = m_ahora + d;
    if (d > 0) {
        m_crudo = ms;
        m_ahora = t;
    }
    return t;
}

void TDiagramaSenales::Anadir(std::uint32_t ms, const link::TImagenES& imagen, bool sondeando) {
    std::int64_t t = Desenvolver(ms);
    const std::uint16_t bits = Bits(imagen);
    if (!m_puntos.empty()) {
        // PuntoEn and paintEvent use binary search on the points, so their times must not
        // decrease.
        t = std::max(t, m_puntos.back().t); // never back in time
        // Nothing changed, so no point is stored; the last one already holds up to m_ahora, and
        // just the scrolling may need a repaint.
        if (m_puntos.back().bits == bits && m_puntos.back().sondeando == sondeando) {
            Desplazado();
            return;
        }
        // Two changes in the same millisecond: the later one replaces the earlier, as a stretch of
        // no length would show nothing useful.
        if (m_puntos.back().t == t) {
            m_puntos.back() = {t, bits, sondeando};
            Repintar();
            return;
        }
    }
    m_puntos.push_back({t, bits, sondeando});
    // What the longest window can show, and the change that holds at its left edge.
    const std::int64_t limite = m_ahora - std::int64_t(kVentanaMaxima) - 1000;
    // The second point is tested, not the first, so that one point at or before the limit
    // survives. With points at 10, 20 and 900 and a limit of 50, 10 goes and 20 stays, since it
    // holds until 900.
    while (m_puntos.size() >= 2 && m_puntos[1].t <= limite) {
        m_puntos.pop_front();
    }
    Repintar();
}

void TDiagramaSenales::SetAhora(std::uint32_t ms, std::int64_t epoca) {
    Desenvolver(ms);
    // An epoch of 0 means none is known: the previous one stays.
    if (epoca != 0) {
        // If the edge is at tick 1000 and `ms` is 970, the difference is -30 and the edge gets
        // epoca + 30.
        m_epocaAhora = epoca - static_cast<std::int32_t>(ms - m_crudo); // of the edge, not of `ms`
    }
    Desplazado();
}

QRect TDiagramaSenales::ZonaMovil() const {
    const TGeometria g = Geometria();
    // Starts one pixel left of the plot, the same bound paintEvent tests to skip the labels;
    // change both together. It reaches up to 0 because the axis texts are above the plot.
    return QRect(g.izquierda - 1, 0, width() - g.izquierda + 1, g.arriba + g.alto + 1);
}

void TDiagramaSenales::Repintar() {
    // The traces move under a still cursor: its read-out beside the labels
    // and its time must be what lies under it now, so they repaint too.
    if (m_cursor >= 0) {
        update();
    } else {
        update(ZonaMovil());
    }
}

// Time moved on: repaint once the picture has moved by a pixel, not before
// (a 10 min window moves a pixel in about a second).
void TDiagramaSenales::Desplazado() {
    const TGeometria g = Geometria();
    // m_pintado is the edge time at the last paint, so small advances add up until they make a
    // pixel.
    const double px = double(m_ahora - m_pintado) * (g.derecha - g.izquierda) / double(m_ventana);
    if (px >= 1.0 || m_ahora < m_pintado) {
        Repintar();
    }
}

void TDiagramaSenales::SetVentana(std::uint32_t ms) {
    const std::uint32_t v = std::clamp(ms, kVentanaMinima, kVentanaMaxima);
    // The signal goes out on a real change alone, so a receiver that sets the same value back does
    // not start a loop.
    if (v != m_ventana) {
        m_ventana = v;
        update();
        emit VentanaCambiada(v);
    }
}

void TDiagramaSenales::Limpiar() {
    // The time base is kept, so the next tick is still unwrapped from the last one.
    m_puntos.clear();
    update();
}

void TDiagramaSenales::Zoom(int pasos) {
    // The next level in the direction asked for, from wherever the window is.
    auto it = std::lower_bound(kNiveles.begin(), kNiveles.end(), m_ventana);
    auto i = static_cast<int>(it - kNiveles.begin());
    if (pasos > 0) {
        i = std::max(0, i - pasos);
    } else if (pasos < 0) {
        if (it != kNiveles.end() && *it == m_ventana) {
            i -= pasos;
        } else {
            // Between levels, the one found is already the first step out: from 25000 one step
            // gives 30000. From exactly 20000 the branch above moves one on, also to 30000.
            i -= pasos + 1;
        }
        i = std::min(i, int(kNiveles.size()) - 1);
    }
    SetVentana(kNiveles[static_cast<std::size_t>(i)]);
}

TDiagramaSenales::TGeometria TDiagramaSenales::Geometria() const {
    const QFontMetrics fm(font());
    TGeometria g{};
    g.izquierda = kMargen + m_anchoEtiquetas;
    // At least 10 pixels of plot, so LecturaEn never divides by zero.
    g.derecha = std::max(g.izquierda + 10, width() - kMargen);
    g.arriba = kMargen + fm.height() + 4; // the time axis above
    const int cabecera = fm.height() + 2; // "Entradas", "Salidas"
    const int disponible = height() - g.arriba - kMargen - 2 * cabecera;
    // Thirteen signals and the poll row share what the axis and the two headings leave. With a
    // font height of 16 and a widget height of 400, 332 pixels remain and a row gets 332 / 14 =
    // 23, within the limits of 18 and 48.
    g.altoFila = std::clamp(disponible / (kSenales + 1), fm.height() + 2, 3 * fm.height());
    int y = g.arriba;
    g.filaSondeo = y;
    y += g.altoFila + cabecera;
    for (int i = 0; i < kSenales; ++i) {
        if (i == kEntradas) {
            // Leaves room for the second heading, which paintEvent draws just above the first
            // output row.
            y += cabecera;
        }
        g.filas[i] = y;
        y += g.altoFila;
    }
    g.alto = y - g.arriba;
    return g;
}

const TDiagramaSenales::TPunto* TDiagramaSenales::PuntoEn(std::int64_t t) const {
    // The point that holds at `t` is the one before the first later change; a change exactly at
    // `t` counts. Before the first point, or with none, the result is null. The pointer goes into
    // m_puntos, so it must not be kept across a change to it.
    auto it = std::upper_bound(m_puntos.begin(), m_puntos.end(), t,
                               [](std::int64_t x, const TPunto& p) { return x < p.t; });
    if (it == m_puntos.begin()) {
        return nullptr;
    }
    return &*std::prev(it);
}

TDiagramaSenales::TLectura TDiagramaSenales::LecturaEn(int x) const {
    TLectura l;
    const TGeometria g = Geometria();
    if (x < g.izquierda || x > g.derecha) {
        return l;
    }
    // In a plot 600 pixels wide showing 60000 ms, a cursor 150 pixels from the right edge reads
    // 15000 ms back. This is set even when no point holds there, because paintEvent shows the time
    // regardless.
    l.atras = std::llround(double(g.derecha - x) * m_ventana / double(g.derecha - g.izquierda));
    const TPunto* p = PuntoEn(m_ahora - l.atras);
    if (p == nullptr) {
        return l;
    }
    l.valida = true;
    l.imagen = Imagen(p->bits);
    l.sondeando = p->sondeando;
    return l;
}

QString TDiagramaSenales::TiempoCursor(const TLectura& l) const {
    const QString atras = QStringLiteral("%1 s").arg(-double(l.atras) / 1000.0, 0, 'f', 3);
    // Until SetAhora brings an epoch there is no time of day, so the offset stands alone: 1500 ms
    // back reads "-1.500 s".
    if (m_epocaAhora == 0) {
        return atras;
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(HoraDelDia(m_epocaAhora - l.atras)), atras);
}

QString TDiagramaSenales::Lectura(const TLectura& l) const {
    QString s = QStringLiteral("t = %1").arg(TiempoCursor(l));
    s += l.sondeando ? tr(" · sondeo correcto") : tr(" · sin sondeo");
    for (int i = 0; i < kSenales; ++i) {
        s += QStringLiteral("\n%1: %2")
                 .arg(Etiqueta(i))
                 .arg(l.imagen.*link::BitsES()[static_cast<std::size_t>(i)].campo ? 1 : 0);
    }
    return s;
}

QString TDiagramaSenales::TextoCursor() const {
    if (m_cursor < 0) {
        return {};
    }
    // Read afresh on each call, because the traces move under a cursor that stays still.
    const TLectura l = LecturaEn(m_cursor);
    return l.valida ? Lectura(l) : QString();
}

QSize TDiagramaSenales::sizeHint() const {
    const QFontMetrics fm(font());
    // The four extra rows cover the poll row, the two headings and the time axis.
    return {m_anchoEtiquetas + 600, (kSenales + 4) * (fm.height() + 8)};
}

QSize TDiagramaSenales::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {m_anchoEtiquetas + 120, (kSenales + 4) * (fm.height() + 2) + 2 * kMargen};
}

void TDiagramaSenales::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The plot's left edge comes from the label width, so a new font needs a new measure.
        MedirEtiquetas();
    }
}

void TDiagramaSenales::MedirEtiquetas() {
    const QFontMetrics fm(font());
    int ancho = 0;
    for (int i = 0; i < kSenales; ++i) {
        ancho = std::max(ancho, fm.horizontalAdvance(Etiqueta(i)));
    }
    // The added width holds the 0 or 1 that paintEvent puts at the right of the label while the
    // cursor is on the plot.
    m_anchoEtiquetas = ancho + fm.horizontalAdvance(QStringLiteral("  0  "));
}

void TDiagramaSenales::paintEvent(QPaintEvent* event) {
    // Desplazado measures from here how far the picture has moved since.
    m_pintado = m_ahora;
    QPainter p(this);
    const QPalette& pal = palette();
    const QFontMetrics fm(font());
    const TGeometria g = Geometria();
    const int ancho = g.derecha - g.izquierda;
    const std::int64_t t0 = m_ahora - m_ventana;
    auto X = [&](std::int64_t t) {
        // Maps time to a pixel: with 600 pixels for 60000 ms, 15000 ms after t0 is 150 pixels from
        // the left edge. Times outside the window fall outside the plot, so callers clip.
        return g.izquierda + int(std::llround(double(t - t0) * ancho / double(m_ventana)));
    };

    // Painting is clipped to the region being updated, so labels outside it survive this fill.
    p.fillRect(rect(), pal.window());
    p.fillRect(QRect(g.izquierda, g.arriba, ancho, g.alto), pal.base());

    // Labels and group headings.
    const QColor tinta = pal.color(QPalette::WindowText);
    QColor suave = tinta;
    suave.setAlpha(110);
    QFont negrita = font();
    negrita.setBold(true);
    const int cabecera = fm.height() + 2;
    // Scrolling repaints the plot only: the labels are text, the dearest part to draw.
    if (event->rect().left() < g.izquierda - 1) {
        p.setPen(tinta);
        p.drawText(QRect(kMargen, g.filaSondeo, m_anchoEtiquetas, g.altoFila),
                   Qt::AlignVCenter | Qt::AlignLeft, tr("Sondeo"));
        p.setFont(negrita);
        p.drawText(QRect(kMargen, g.filas[0] - cabecera, width(), cabecera), Qt::AlignBottom | Qt::AlignLeft,
                   tr("Entradas"));
        p.drawText(QRect(kMargen, g.filas[kEntradas] - cabecera, width(), cabecera),
                   Qt::AlignBottom | Qt::AlignLeft, tr("Salidas"));
        p.setFont(font());
        for (int i = 0; i < kSenales; ++i) {
            p.drawText(QRect(kMargen, g.filas[i], m_anchoEtiquetas, g.altoFila),
                       Qt::AlignVCenter | Qt::AlignLeft, Etiqueta(i));
        }
    }

    // Time grid: the smallest step that leaves room for its label.
    static constexpr std::array<std::int64_t, 14> kPasos = {
        100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000, 1200000};
    // With 600 pixels for 60000 ms and a label 40 pixels wide, a step needs 72 pixels: 5 s gives
    // 50, 10 s gives 100 and is taken. If none is wide enough, the largest stays.
    std::int64_t paso = kPasos.back();
    for (std::int64_t candidato : kPasos) {
        if (double(candidato) * ancho / m_ventana >= fm.horizontalAdvance(QStringLiteral("-00.0 s")) * 1.8) {
            paso = candidato;
            break;
        }
    }
    QPen rejilla(pal.color(QPalette::Mid), 0, Qt::DotLine);
    for (std::int64_t atras = 0; atras <= m_ventana; atras += paso) {
        // Counted back from the right edge, so the grid stays put while the traces slide past it.
        const int x = g.derecha - int(std::llround(double(atras) * ancho / m_ventana));
        p.setPen(rejilla);
        p.drawLine(x, g.arriba, x, g.arriba + g.alto);
        p.setPen(suave);
        const QString texto = TextoAtras(atras, paso < 1000);
        const int w = fm.horizontalAdvance(texto);
        p.drawText(std::clamp(x - w / 2, g.izquierda, g.derecha - w), g.arriba - 4, texto);
    }

    // The samples on screen: the one holding at the left edge, then the changes.
    auto it = std::upper_bound(m_puntos.begin(), m_puntos.end(), t0,
                               [](std::int64_t x, const TPunto& q) { return x < q.t; });
    // With no change at or before the left edge there is nothing to step back to, and the plot
    // stays empty up to the first point.
    if (it != m_puntos.begin()) {
        --it;
    }
    struct TTramo {
        int xa, xb;
        std::uint16_t bits;
        bool sondeando;
    };
    std::vector<TTramo> tramos;
    for (; it != m_puntos.end(); ++it) {
        const auto siguiente = std::next(it);
        // A stretch lasts until the next change, and the newest one until the right edge.
        const std::int64_t fin = siguiente == m_puntos.end() ? m_ahora : std::min(siguiente->t, m_ahora);
        const int xa = std::max(X(it->t), g.izquierda);
        const int xb = std::min(X(fin), g.derecha);
        // Stretches with no width are kept and filled one pixel wide: at 1000 ms per pixel a 40 ms
        // pulse would otherwise vanish.
        if (xb >= xa && fin >= t0) {
            tramos.push_back({xa, xb, it->bits, it->sondeando});
        }
    }

    const QColor verde(0x2e, 0x9e, 0x4f), rojo(0xd0, 0x3b, 0x3b);
    for (const TTramo& tramo : tramos) {
        const QRect r(tramo.xa, g.filaSondeo + g.altoFila / 4, std::max(tramo.xb - tramo.xa, 1),
                      g.altoFila / 2);
        p.fillRect(r, tramo.sondeando ? verde : rojo);
        if (!tramo.sondeando) {
            // Values held, not read: hatch them.
            QColor gris = pal.color(QPalette::Mid);
            gris.setAlpha(90);
            // Spans the signal rows from first to last, and is painted before the traces so that
            // they stay readable on top.
            p.fillRect(QRect(tramo.xa, g.filas[0], std::max(tramo.xb - tramo.xa, 1),
                             g.filas[kSenales - 1] + g.altoFila - g.filas[0]),
                       QBrush(gris, Qt::BDiagPattern));
        }
    }

    const QColor colorEntrada(0x1f, 0x6f, 0xc5), colorSalida(0xc8, 0x6a, 0x10);
    for (int i = 0; i < kSenales; ++i) {
        const QColor color = i < kEntradas ? colorEntrada : colorSalida;
        QColor relleno = color;
        relleno.setAlpha(55);
        // The high and low levels stay a fifth of the row away from its edges, so traces in
        // neighbouring rows do not touch.
        const int alto = g.filas[i] + g.altoFila / 5;
        const int bajo = g.filas[i] + g.altoFila - g.altoFila / 5;
        // A light rule between rows.
        p.setPen(QPen(pal.color(QPalette::Midlight), 0));
        p.drawLine(g.izquierda, g.filas[i] + g.altoFila - 1, g.derecha, g.filas[i] + g.altoFila - 1);
        QPolygon traza;
        for (const TTramo& tramo : tramos) {
            const bool uno = (tramo.bits >> i & 1u) != 0;
            const int y = uno ? alto : bajo;
            if (uno) {
                p.fillRect(QRect(tramo.xa, alto, std::max(tramo.xb - tramo.xa, 1), bajo - alto), relleno);
            }
            // A stretch ends at the x where the next one starts, so the polyline draws the
            // vertical edge of a change by itself.
            traza << QPoint(tramo.xa, y) << QPoint(tramo.xb, y);
        }
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(traza);
    }

    p.setPen(QPen(pal.color(QPalette::Dark), 0));
    // An outline is drawn one pixel beyond the rectangle's width and height; the adjustment keeps
    // it inside the plot.
    p.drawRect(QRect(g.izquierda, g.arriba, ancho, g.alto).adjusted(0, 0, -1, -1));

    // Cursor: a line, the time on the axis and each value beside its label.
    if (m_cursor >= g.izquierda && m_cursor <= g.derecha) {
        const TLectura l = LecturaEn(m_cursor);
        p.setPen(QPen(tinta, 0, Qt::DashLine));
        p.drawLine(m_cursor, g.arriba, m_cursor, g.arriba + g.alto);
        const QString tiempo = TiempoCursor(l);
        const QRect caja = fm.boundingRect(tiempo).adjusted(-3, -1, 3, 1);
        QRect donde(0, 0, caja.width(), caja.height());
        donde.moveCenter(QPoint(m_cursor, g.arriba - caja.height() / 2 - 1));
        // Keeps the time box inside the widget near the sides. The inner max stops the upper limit
        // from going below 0 when the box is wider than the widget, since std::clamp needs ordered
        // limits.
        donde.moveLeft(std::clamp(donde.left(), 0, std::max(0, width() - donde.width())));
        p.fillRect(donde, pal.toolTipBase());
        p.setPen(pal.color(QPalette::ToolTipText));
        p.drawText(donde, Qt::AlignCenter, tiempo);
        // Left of the first sample no value is known, so just the time is shown.
        if (l.valida) {
            p.setFont(negrita);
            p.setPen(tinta);
            for (int i = 0; i < kSenales; ++i) {
                const bool uno = l.imagen.*link::BitsES()[static_cast<std::size_t>(i)].campo;
                p.drawText(QRect(kMargen, g.filas[i], m_anchoEtiquetas - kMargen, g.altoFila),
                           Qt::AlignVCenter | Qt::AlignRight,
                           uno ? QStringLiteral("1") : QStringLiteral("0"));
            }
            p.drawText(QRect(kMargen, g.filaSondeo, m_anchoEtiquetas - kMargen, g.altoFila),
                       Qt::AlignVCenter | Qt::AlignRight,
                       l.sondeando ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
}

void TDiagramaSenales::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for one notch of a usual wheel, so 240 zooms two levels. Smaller movements
    // divide to 0 and are ignored, which lets the parent widget have them.
    const int pasos = event->angleDelta().y() / 120;
    if (pasos != 0) {
        Zoom(pasos);
        event->accept();
    } else {
        event->ignore();
    }
}

void TDiagramaSenales::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is Shift and the equals key, so zooming in works without Shift.
    case Qt::Key_Equal:
        Zoom(1);
        break;
    case Qt::Key_Minus:
        Zoom(-1);
        break;
    default:
        // Other keys go to the base class, and the early return leaves their acceptance to it.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TDiagramaSenales::mouseMoveEvent(QMouseEvent* event) {
    // Stored without a range check: LecturaEn and paintEvent reject positions outside the plot.
    m_cursor = event->position().toPoint().x();
    // Drops the scale hint set in the constructor, so it does not pop up over the read-out.
    setToolTip(QString());
    update();
}

void TDiagramaSenales::leaveEvent(QEvent* event) {
    // -1 means no cursor: TextoCursor turns empty and Repintar goes back to updating the plot
    // alone.
    m_cursor = -1;
    update();
    QWidget::leaveEvent(event);
}

} // namespace plcmon::diagnostico
