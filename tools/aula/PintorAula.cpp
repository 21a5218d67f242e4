// The tiles and rows as painted: laid out once, then copied from caches.
#include "TextosAula.h"
#include "Ventana.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plcmon::aula {

// --- tiles ------------------------------------------------------------------

TVistaAula::TVistaAula(const TModeloAula& modelo, QWidget* parent) : QWidget(parent), m_modelo(modelo) {
    // Qt does not clear the ground before a paint with this set, so paintEvent has to cover all of
    // the damaged region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Estaciones"));
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    m_negrita = font();
    m_negrita.setBold(true);
    m_negrita.setPointSizeF(font().pointSizeF() * 1.15);
    // Rows are read from the back of a room: bold and a size up.
    m_fila = m_negrita;
    const QPen negro(Qt::black, 1);
    // The pictures ending in P are for rows and have a fixed size, so they are made once here; the
    // tiles' own follow m_escala and are made by HacerTiles.
    m_lampVerdeP = Circulo(14, kVerde, negro);
    m_lampRojaP = Circulo(14, kRojo, negro);
    m_lampApagadaP = Circulo(14, kApagado, negro);
    for (aula::Semaforo s : {Semaforo::Verde, Semaforo::Rojo, Semaforo::Ambar, Semaforo::Gris}) {
        m_semP[int(s)] = Circulo(16, ColorSemaforo(s), negro);
    }
    m_semDesconocidoP = Desconocido(16);
    // Comes after m_negrita is set, since the tile font and the question mark are derived from it.
    HacerTiles();
}

QPixmap TVistaAula::Desconocido(int diametro) const {
    // Unknown: an outlined light with a question mark, whatever it was.
    QPixmap pm = Circulo(diametro, Qt::white, QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    QPainter p(&pm);
    QFont f = m_negrita;
    f.setPixelSize(diametro - 4);
    p.setFont(f);
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRect(0, 0, diametro, diametro), Qt::AlignCenter, QStringLiteral("?"));
    return pm;
}

// Has to run again whenever m_escala changes, because PintarTile places things by the current
// scale but copies these pictures. Sizes are rounded and kept at 4 or more: at a scale of 0.5 a
// lamp of 16 becomes 8, at 0.2 it becomes 4 and not 3.
void TVistaAula::HacerTiles() {
    const auto d = [this](int v) { return std::max(4, int(std::lround(v * m_escala))); };
    const QPen negro(Qt::black, 1);
    m_lampVerde = Circulo(d(16), kVerde, negro);
    m_lampRoja = Circulo(d(16), kRojo, negro);
    m_lampApagada = Circulo(d(16), kApagado, negro);
    m_lampOptica = Circulo(d(16), Qt::white, QPen(Qt::gray, 1, Qt::DashLine));
    for (aula::Semaforo s : {Semaforo::Verde, Semaforo::Rojo, Semaforo::Ambar, Semaforo::Gris}) {
        m_sem[int(s)] = Circulo(d(14), ColorSemaforo(s), negro);
    }
    m_semDesconocido = Desconocido(d(14));
    m_negritaTile = m_negrita;
    m_negritaTile.setPointSizeF(m_negrita.pointSizeF() * m_escala);
    m_fuenteTile = font();
    m_fuenteTile.setPointSizeF(font().pointSizeF() * m_escala);
    m_textos.clear(); // laid out for the old size
}

// The key holds the text, bold or not, the colour and the width, but not the font size, so fonts
// of equal weight passed here must have the same size. The reference points into the cache, which
// the next call may empty: draw it before asking for another.
const QPixmap& TVistaAula::Rotulo(const QString& texto, const QFont& fuente, int ancho, const QColor& color) {
    QString clave = texto;
    clave += QChar(fuente.bold() ? u'\x01' : u'\x02');
    clave += color.name() + u'/' + QString::number(ancho);
    auto it = m_rotulos.find(clave);
    if (it == m_rotulos.end()) {
        if (m_rotulos.size() > 8192) {
            m_rotulos.clear();
        }
        // A row's texts as pictures: copying one costs far less than laying
        // out its glyphs, 6000 rows a second at the worst.
        const QFontMetrics fm(fuente);
        const QString cortado = fm.elidedText(texto, Qt::ElideRight, ancho);
        const qreal dpr = devicePixelRatioF();
        // The size is in device pixels: a text of 80 by 16 at a ratio of 1.5 takes 120 by 24. An
        // empty text would give a null pixmap that cannot be painted on, hence the width of at
        // least 1.
        QPixmap pm(QSize(std::max(1, fm.horizontalAdvance(cortado)), fm.height()) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter pp(&pm);
        pp.setFont(fuente);
        pp.setPen(color);
        pp.drawText(QPointF(0, fm.ascent()), cortado);
        it = m_rotulos.insert(clave, pm);
    }
    return it.value();
}

QPixmap TVistaAula::Circulo(int diametro, const QColor& relleno, const QPen& borde) const {
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(QSize(diametro, diametro) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(borde);
    p.setBrush(relleno);
    // Inset by half the width of a 1 pixel pen, so the outline is not cut: for a diameter of 16
    // the ellipse runs from 0.5 to 15.5 and its stroke from 0 to 16.
    p.drawEllipse(QRectF(0.5, 0.5, diametro - 1, diametro - 1));
    return pm;
}

// Unknown wins over the colour, which still tells the last state heard.
const QPixmap& TVistaAula::Luz(const TEstacionAula& e, bool grande) const {
    if (Desconocida(e)) {
        return grande ? m_semDesconocidoP : m_semDesconocido;
    }
    return grande ? m_semP[int(Color(e))] : m_sem[int(Color(e))];
}

// The colour is not in the key because a static text takes the painter's pen when drawn. The
// painter must also have the same font set, or Qt lays the text out again. As with Rotulo, the
// reference is good only until the next call.
const QStaticText& TVistaAula::Texto(const QString& texto, const QFont& fuente, int ancho) {
    QString clave = texto;
    clave += QChar(fuente.bold() ? u'\x01' : u'\x02');
    clave += QString::number(fuente.pointSizeF()) + u'/' + QString::number(ancho);
    auto it = m_textos.find(clave);
    if (it == m_textos.end()) {
        if (m_textos.size() > 8192) { // failure texts come and go
            m_textos.clear();
        }
        QStaticText st(QFontMetrics(fuente).elidedText(texto, Qt::ElideRight, ancho));
        // Without this Qt guesses the format, and a failure text with something like a tag in it
        // could be shown as rich text.
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), fuente);
        it = m_textos.insert(clave, st);
    }
    return it.value();
}

// Paints the tiles the damage touches, then fills what is left of the damaged region. A tile
// therefore has to cover its whole rectangle, as PintarTile and PintarFila do with their ground.
void TVistaAula::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only the background between the tiles: a full fill at 20 frames a
    // second costs more than all the tiles together.
    // The tiles painted, in one region at the end: subtracting them one by
    // one from the damage costs more than painting them.
    std::vector<QRect> pintados;
    pintados.reserve(64);
    QRect marco;
    const QRect caja = event->rect();
    for (int pos = 0; pos < int(m_visibles.size()); ++pos) {
        const QRect r = RectPos(pos);
        // Relies on RectPos not going back up as pos grows: once one tile starts below the damage,
        // so do the rest.
        if (r.top() > caja.bottom()) {
            break;
        }
        const bool actual = pos == m_actual && hasFocus();
        // The focus frame is a 2 pixel pen drawn 2 pixels outside the tile, so it reaches 3 pixels
        // out.
        const QRect conMarco = actual ? r.adjusted(-3, -3, 3, 3) : r;
        if (event->region().intersects(conMarco)) {
            if (actual) {
                p.fillRect(conMarco, palette().window());
            }
            const TEstacionAula& e = m_modelo.En(m_visibles[std::size_t(pos)]);
            if (m_filas) {
                PintarFila(p, e, r, actual);
            } else {
                PintarTile(p, e, r, actual);
            }
            pintados.push_back(r); // a grid: already in the bands setRects wants
            if (actual) {
                marco = conMarco;
            }
        }
    }
    QRegion tiles;
    tiles.setRects(pintados.data(), int(pintados.size()));
    // The frame lies outside its tile, so it is added to what the fill must leave alone; otherwise
    // the fill would wipe it. Its own ground was filled before the tile was painted.
    if (!marco.isNull()) {
        tiles += marco;
    }
    for (const QRect& r : event->region() - tiles) {
        p.fillRect(r, palette().window());
    }
    // Drawn after the fill, which would cover it.
    if (m_visibles.empty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(kMargen, kMargen, -kMargen, -kMargen), Qt::AlignLeft | Qt::AlignTop,
                   m_modelo.Cuenta() == 0 ? QStringLiteral("Esperando a que publique alguna estación…")
                                          : QStringLiteral("Ninguna estación de este grupo."));
    }
    // The painter is still active on the widget here, so a receiver must not open another one on
    // it.
    emit Pintada(event->region());
}

void TVistaAula::PintarTile(QPainter& p, const TEstacionAula& e, const QRect& r, bool actual) {
    const aula::Semaforo s = Color(e);
    const bool desconocida = Desconocida(e);
    // Everything inside is placed for a tile of kAncho x kAlto and scaled.
    const auto x = [&](int v) { return r.x() + int(std::lround(v * m_escala)); };
    const auto y = [&](int v) { return r.y() + int(std::lround(v * m_escala)); };
    const auto d = [&](int v) { return int(std::lround(v * m_escala)); };
    p.fillRect(r, desconocida ? QColor(238, 238, 238) : QColor(Qt::white));
    // When the state is unknown, a dashed grey border replaces the light's colour.
    p.setPen(desconocida ? QPen(QColor(120, 120, 120), 2, Qt::DashLine) : QPen(ColorSemaforo(s), 2));
    p.setBrush(Qt::NoBrush);
    // A pixel in from the edge, so the 2 pixel pen stays inside the tile; the fill in paintEvent
    // stops at that edge.
    p.drawRect(r.adjusted(1, 1, -1, -1));
    if (actual) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(r.adjusted(-2, -2, 2, 2));
    }
    p.drawPixmap(x(10), y(10), Luz(e, false));

    const int ancho = r.width() - d(20);
    p.setFont(m_negritaTile);
    p.setPen(Qt::black);
    // The name starts at 32 and its width is the tile's less 40, which leaves 8 free on the right
    // before scaling.
    p.drawStaticText(x(32), y(8), Texto(e.nombre, m_negritaTile, r.width() - d(40)));
    p.setFont(m_fuenteTile);
    QString situacion = TextoSituacion(e);
    if (!e.puerto.isEmpty()) {
        situacion += QStringLiteral(" · ") + e.puerto;
    }
    if (desconocida) {
        situacion = QStringLiteral("¿? último: ") + situacion;
    }
    p.setPen(QColor(60, 60, 60));
    p.drawStaticText(x(10), y(29), Texto(situacion, m_fuenteTile, ancho));

    // The six lamps and the step: grey while nothing current is known (no
    // poll succeeding, or the station gone).
    const bool vivas = e.hayImagen && s == Semaforo::Verde;
    p.setPen(Qt::black);
    // The lamps are 16 wide and 37 apart, from 14 to 199 before scaling. One with no field in the
    // image has nothing to show and gets the dashed outline.
    for (int k = 0; k < 6; ++k) {
        const int xl = x(14 + k * 37);
        const bool link::TImagenES::*campo = kLamparas[k].campo;
        p.drawPixmap(xl, y(50),
                     campo == nullptr
                         ? m_lampOptica
                         : (!vivas ? m_lampApagada : (e.imagen.*campo ? m_lampVerde : m_lampRoja)));
        const QStaticText& rotulo = Texto(QString::fromUtf8(kLamparas[k].rotulo), m_fuenteTile, d(40));
        // Centres the label under its lamp: half a lamp to the right, then back by half the
        // label's width.
        p.drawStaticText(xl + d(8) - int(rotulo.size().width() / 2), y(68), rotulo);
    }

    const QString paso = vivas ? Paso(e.imagen) : QStringLiteral("—");
    p.drawStaticText(x(10), y(87), Texto(QStringLiteral("Paso: ") + paso, m_fuenteTile, ancho));
    p.drawStaticText(x(10), y(105), Texto(TextoLinea(e), m_fuenteTile, ancho));
    // Static texts take the pen of the moment, so the failure line turns red here without an entry
    // of its own in the cache.
    p.setPen(e.ultimoFallo.isEmpty() ? QColor(60, 60, 60) : QColor(170, 0, 0));
    p.drawStaticText(x(10), y(123), Texto(TextoFallo(e), m_fuenteTile, ancho));
}

// Paints a row at fixed pixel positions, with no scaling, from cached pictures.
void TVistaAula::PintarFila(QPainter& p, const TEstacionAula& e, const QRect& r, bool actual) {
    const aula::Semaforo s = Color(e);
    const bool desconocida = Desconocida(e);
    // The row's ground, border and bar, one picture for each light.
    QPixmap& fondo = m_fondoFila[desconocida ? 4 : int(s)];
    // Made at the size of the first row that needs it and kept, so rows must share one size and
    // the pictures must be reset when it changes. Slots 0 to 3 follow the values of Semaforo and 4
    // is unknown.
    if (fondo.isNull()) {
        const qreal dpr = devicePixelRatioF();
        fondo = QPixmap(r.size() * dpr);
        fondo.setDevicePixelRatio(dpr);
        QPainter f(&fondo);
        const QRect caja(QPoint(0, 0), r.size());
        f.fillRect(caja, desconocida ? QColor(238, 238, 238) : QColor(Qt::white));
        // A wide bar of the light's colour on the left reads across a room.
        f.fillRect(QRect(0, 0, 5, r.height()), desconocida ? QColor(160, 160, 160) : ColorSemaforo(s));
        f.setPen(desconocida ? QPen(QColor(120, 120, 120), 1, Qt::DashLine) : QPen(ColorSemaforo(s), 1));
        f.setBrush(Qt::NoBrush);
        // A 1 pixel pen draws the right and bottom sides one pixel beyond the rectangle's size,
        // which would fall off the picture.
        f.drawRect(caja.adjusted(0, 0, -1, -1));
    }
    p.drawPixmap(r.topLeft(), fondo);
    if (actual) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(r.adjusted(-2, -2, 2, 2));
    }
    // Centres a light of 16: in a row 24 high it starts 4 down. The lamps of 14 go one pixel lower
    // to share its centre.
    const int cy = r.y() + (r.height() - 16) / 2;
    p.drawPixmap(r.x() + 9, cy, Luz(e, true));
    // The widths keep the columns apart: the name runs from 30 to at most 122, the step from 126
    // to at most 246, and the lamps start at 252.
    const QPixmap& nombre = Rotulo(e.nombre, m_fila, 92, Qt::black);
    p.drawPixmap(r.x() + 30, r.y() + (r.height() - int(nombre.deviceIndependentSize().height())) / 2, nombre);
    const bool vivas = e.hayImagen && s == Semaforo::Verde;
    QString paso = vivas ? Paso(e.imagen) : (desconocida ? QStringLiteral("¿?") : TextoBreve(s));
    const QPixmap& tPaso = Rotulo(
        paso, font(), 120, s == Semaforo::Rojo && !desconocida ? QColor(170, 0, 0) : QColor(40, 40, 40));
    p.drawPixmap(r.x() + 126, r.y() + (r.height() - int(tPaso.deviceIndependentSize().height())) / 2, tPaso);
    // Unlike the tile's loop this one does not test campo for null, so the first five entries of
    // kLamparas must have a field.
    for (int k = 0; k < 5; ++k) {
        const bool link::TImagenES::*campo = kLamparas[k].campo;
        p.drawPixmap(r.x() + 252 + k * 20, cy + 1,
                     !vivas ? m_lampApagadaP : (e.imagen.*campo ? m_lampVerdeP : m_lampRojaP));
    }
}

// Gives a station as plain lines in full, where the tile shortens them to fit. The lamps are left
// out, and the version line appears only once a state has brought one.
QString TVistaAula::TextoCompleto(const TEstacionAula& e) const {
    QString situacion = TextoSituacion(e);
    if (!e.puerto.isEmpty()) {
        situacion += QStringLiteral(" · ") + e.puerto;
    }
    if (Desconocida(e)) {
        situacion = QStringLiteral("Estado desconocido; el último conocido: ") + situacion;
    }
    const bool vivas = e.hayImagen && Color(e) == Semaforo::Verde;
    QStringList lineas = {e.nombre, situacion,
                          QStringLiteral("Paso: ") + (vivas ? Paso(e.imagen) : QStringLiteral("—")),
                          TextoLinea(e), TextoFallo(e)};
    if (!e.version.isEmpty()) {
        lineas << QStringLiteral("plcmon ") + e.version;
    }
    return lineas.join(u'\n');
}

} // namespace plcmon::aula
