#include "Ventana.h"

#include "diagnostico/qt/DiagramaSenales.h"

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace plcmon::aula {

namespace {

// The main window's lamp colours: green on, red off.
const QColor kVerde(0, 255, 0);
const QColor kRojo(255, 0, 0);
const QColor kApagado(200, 200, 200);

QColor ColorSemaforo(Semaforo s) {
    switch (s) {
    case Semaforo::Verde:
        return QColor(0, 170, 0);
    case Semaforo::Rojo:
        return QColor(210, 0, 0);
    case Semaforo::Gris:
        break;
    }
    return QColor(150, 150, 150);
}

QString TextoSituacion(const TEstacionAula& e) {
    if (!e.hayEstado) {
        return QStringLiteral("sin estado");
    }
    if (!e.enLinea) {
        return QStringLiteral("fuera de línea");
    }
    if (e.sondeando) {
        return QStringLiteral("en línea, sondeando");
    }
    return e.abierto ? QStringLiteral("en línea, sin sondeo") : QStringLiteral("en línea, puerto cerrado");
}

struct TLampara {
    const char* rotulo;
    bool link::TImagenES::*campo; // null: no input bit
};
// The six sensors of the picture; the optical detector has no PLC input.
constexpr TLampara kLamparas[] = {
    {"A0", &link::TImagenES::EntradaA0},           {"A1", &link::TImagenES::EntradaA1},
    {"B0", &link::TImagenES::EntradaB0},           {"B1", &link::TImagenES::EntradaB1},
    {"FC", &link::TImagenES::EntradaFinalCarrera}, {"Ópt.", nullptr},
};

std::int64_t AhoraEpocaMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

// --- tiles ------------------------------------------------------------------

TVistaAula::TVistaAula(const TModeloAula& modelo, QWidget* parent) : QWidget(parent), m_modelo(modelo) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

int TVistaAula::Columnas(int ancho) const { return std::max(1, (ancho - kMargen) / (kAncho + kMargen)); }

QRect TVistaAula::RectTile(int indice) const {
    const int columnas = Columnas(width());
    return {kMargen + (indice % columnas) * (kAncho + kMargen), kMargen + (indice / columnas) * (kAlto + kMargen),
            kAncho, kAlto};
}

int TVistaAula::TileEn(const QPoint& punto) const {
    for (int i = 0; i < m_modelo.Cuenta(); ++i) {
        if (RectTile(i).contains(punto)) {
            return i;
        }
    }
    return -1;
}

int TVistaAula::heightForWidth(int ancho) const {
    const int filas = (std::max(1, m_modelo.Cuenta()) + Columnas(ancho) - 1) / Columnas(ancho);
    return kMargen + filas * (kAlto + kMargen);
}

QSize TVistaAula::sizeHint() const {
    const int ancho = kMargen + 4 * (kAncho + kMargen);
    return {ancho, heightForWidth(ancho)};
}

void TVistaAula::Rehacer() {
    updateGeometry();
    update();
}

void TVistaAula::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    for (int i = 0; i < m_modelo.Cuenta(); ++i) {
        const QRect r = RectTile(i);
        if (event->region().intersects(r)) {
            PintarTile(p, m_modelo.En(i), r);
        }
    }
    if (m_modelo.Cuenta() == 0) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(kMargen, kMargen, -kMargen, -kMargen), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Esperando a que publique alguna estación…"));
    }
    emit Pintada();
}

void TVistaAula::PintarTile(QPainter& p, const TEstacionAula& e, const QRect& r) const {
    const Semaforo s = Color(e);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Qt::white);
    p.setPen(QPen(ColorSemaforo(s), 2));
    p.drawRect(r.adjusted(1, 1, -1, -1));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ColorSemaforo(s));
    p.drawEllipse(QRect(r.x() + 10, r.y() + 10, 14, 14));

    QFont negrita = font();
    negrita.setBold(true);
    negrita.setPointSizeF(font().pointSizeF() * 1.15);
    p.setFont(negrita);
    const QFontMetrics mn(negrita);
    p.drawText(QRect(r.x() + 32, r.y() + 6, r.width() - 40, 22), Qt::AlignVCenter | Qt::AlignLeft,
               mn.elidedText(e.nombre, Qt::ElideRight, r.width() - 40));
    p.setFont(font());
    const QFontMetrics fm(font());
    p.setPen(QColor(60, 60, 60));
    QString situacion = TextoSituacion(e);
    if (!e.puerto.isEmpty()) {
        situacion += QStringLiteral(" · ") + e.puerto;
    }
    p.drawText(QRect(r.x() + 10, r.y() + 28, r.width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(situacion, Qt::ElideRight, r.width() - 20));

    // The six lamps and the step: grey while nothing current is known (no
    // poll succeeding, or the station gone).
    const bool vivas = e.hayImagen && s == Semaforo::Verde;
    for (int k = 0; k < 6; ++k) {
        const QRect lamp(r.x() + 14 + k * 37, r.y() + 50, 16, 16);
        if (kLamparas[k].campo == nullptr) {
            p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
            p.setBrush(Qt::white);
        } else {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(!vivas ? kApagado : (e.imagen.*kLamparas[k].campo ? kVerde : kRojo));
        }
        p.drawEllipse(lamp);
        p.setPen(Qt::black);
        p.drawText(QRect(lamp.center().x() - 17, lamp.bottom() + 2, 34, 14), Qt::AlignCenter,
                   QString::fromUtf8(kLamparas[k].rotulo));
    }

    p.setPen(Qt::black);
    const QString paso = vivas ? Paso(e.imagen) : QStringLiteral("—");
    p.drawText(QRect(r.x() + 10, r.y() + 86, r.width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(QStringLiteral("Paso: ") + paso, Qt::ElideRight, r.width() - 20));
    QString linea = QStringLiteral("—");
    if (e.hayLinea && e.abierto) {
        linea = QString::number(e.sondeosPorSegundo, 'f', 1) + QStringLiteral(" sondeos/s");
        if (e.vuelta) {
            linea += QStringLiteral(" · vuelta ") + QString::number(*e.vuelta, 'f', 0) + QStringLiteral(" ms");
        }
    }
    p.drawText(QRect(r.x() + 10, r.y() + 104, r.width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(linea, Qt::ElideRight, r.width() - 20));
    const QString fallo = e.ultimoFallo.isEmpty() ? QStringLiteral("Sin fallos")
                                                  : QStringLiteral("Último fallo: ") + e.ultimoFallo;
    p.setPen(e.ultimoFallo.isEmpty() ? QColor(60, 60, 60) : QColor(170, 0, 0));
    p.drawText(QRect(r.x() + 10, r.y() + 122, r.width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(fallo, Qt::ElideRight, r.width() - 20));
}

void TVistaAula::mouseDoubleClickEvent(QMouseEvent* event) {
    const int i = TileEn(event->position().toPoint());
    if (i >= 0) {
        emit Abrir(i);
    }
}

// --- the timing diagram of one station -----------------------------------------

TDialogoSenales::TDialogoSenales(const TEstacionAula& estacion, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Señales de %1").arg(estacion.nombre));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* capa = new QVBoxLayout(this);
    m_diagrama = new diagnostico::TDiagramaSenales(this);
    capa->addWidget(m_diagrama);
    for (const TMuestra& m : estacion.historia) {
        Anadir(m);
    }
    resize(900, 520);
}

void TDialogoSenales::Anadir(const TMuestra& m) {
    // The diagram keeps a 32-bit tick and unwraps it; ms since the epoch fit that.
    m_diagrama->Anadir(static_cast<std::uint32_t>(m.t), m.imagen, m.sondeando);
    m_ultimaT = m.t;
    m_llegada = AhoraEpocaMs();
    m_hay = true;
}

std::int64_t TDialogoSenales::Ahora() const {
    return m_ultimaT + std::clamp<std::int64_t>(AhoraEpocaMs() - m_llegada, 0, 3'600'000);
}

void TDialogoSenales::CambioSondeo(const link::TImagenES& imagen, bool sondeando) {
    if (m_hay) {
        Anadir({Ahora(), imagen, sondeando});
    }
}

void TDialogoSenales::Avanzar() {
    if (m_hay) {
        m_diagrama->SetAhora(static_cast<std::uint32_t>(Ahora()));
    }
}

// --- the window -------------------------------------------------------------

TVentanaAula::TVentanaAula(TBuzon& buzon, std::function<QString()> estadoBroker, QWidget* parent)
    : QMainWindow(parent), m_buzon(buzon), m_estadoBroker(std::move(estadoBroker)) {
    setWindowTitle(QStringLiteral("plcmon-aula"));
    auto* desplazable = new QScrollArea(this);
    desplazable->setWidgetResizable(true);
    m_vista = new TVistaAula(m_modelo, desplazable);
    desplazable->setWidget(m_vista);
    setCentralWidget(desplazable);
    m_estado = new QLabel(this);
    statusBar()->addWidget(m_estado, 1);
    auto* nota = new QLabel(QStringLiteral("Ópt.: el detector óptico no tiene entrada en el autómata; "
                                           "se ven los cinco sensores que la tienen."),
                            this);
    statusBar()->addPermanentWidget(nota);
    connect(m_vista, &TVistaAula::Abrir, this, &TVentanaAula::AbrirSenales);
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TVentanaAula::Refrescar);
    m_timer->start(kRefresco);
    resize(m_vista->sizeHint() + QSize(24, 40));
    Refrescar();
}

TDialogoSenales* TVentanaAula::Dialogo(const QString& estacion) const {
    const auto it = m_dialogos.constFind(estacion);
    return it == m_dialogos.cend() ? nullptr : it.value().data();
}

void TVentanaAula::Refrescar() {
    bool rehacer = false;
    for (const TMensajeBroker& m : m_buzon.Tomar()) {
        const auto r = m_modelo.Aplicar(QString::fromStdString(m.tema), QByteArray::fromStdString(m.carga));
        if (r.hoja == TModeloAula::Hoja::Ninguna) {
            continue;
        }
        rehacer = rehacer || r.nueva;
        const TEstacionAula& e = m_modelo.En(r.indice);
        if (TDialogoSenales* d = Dialogo(e.nombre)) {
            if (r.hoja == TModeloAula::Hoja::ES) {
                d->Anadir(e.historia.back());
            } else if (r.hoja == TModeloAula::Hoja::Estado && e.hayImagen) {
                d->CambioSondeo(e.imagen, e.enLinea && e.sondeando);
            }
        }
    }
    if (rehacer || int(m_pintado.size()) != m_modelo.Cuenta()) {
        m_pintado.assign(std::size_t(m_modelo.Cuenta()), 0);
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            m_pintado[std::size_t(i)] = m_modelo.En(i).cambios;
        }
        m_vista->Rehacer();
    } else {
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            const std::uint64_t c = m_modelo.En(i).cambios;
            if (c != m_pintado[std::size_t(i)]) {
                m_pintado[std::size_t(i)] = c;
                m_vista->RepintarTile(i);
            }
        }
    }
    for (const auto& d : std::as_const(m_dialogos)) {
        if (d) {
            d->Avanzar();
        }
    }
    QString texto = m_estadoBroker ? m_estadoBroker() : QString();
    texto += QStringLiteral(" · %1 estaciones").arg(m_modelo.Cuenta());
    if (m_estado->text() != texto) {
        m_estado->setText(texto);
    }
}

void TVentanaAula::AbrirSenales(int indice) {
    if (indice < 0 || indice >= m_modelo.Cuenta()) {
        return;
    }
    const TEstacionAula& e = m_modelo.En(indice);
    if (TDialogoSenales* d = Dialogo(e.nombre)) {
        d->raise();
        d->activateWindow();
        return;
    }
    auto* d = new TDialogoSenales(e, this);
    m_dialogos.insert(e.nombre, d);
    d->show();
}

} // namespace plcmon::aula
