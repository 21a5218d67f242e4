/*
 * Runs the overview window: a timer calls Refrescar, which empties the mailbox into the model,
 * passes news to the open signal dialogs and repaints the tiles that changed. New stations or a
 * changed number of them rebuild the list through Ordenar, which filters by group and sorts, and
 * ElegirFilas, which picks tiles or rows and their scale. Ajustar then sizes the window until the
 * user has resized it. Stations are passed around as model indices, which can move when stations
 * come or go, so what must last longer, such as dialogs and links, goes by name.
 */
#include "Ventana.h"
#include "TextosAula.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plcmon::aula {

// --- the window -------------------------------------------------------------

TVentanaAula::TVentanaAula(TBuzon& buzon, std::function<TEstadoBroker()> estadoBroker, const QString& grupo,
                           QWidget* parent)
    : QMainWindow(parent), m_buzon(buzon), m_estadoBroker(std::move(estadoBroker)), m_grupoPedido(grupo) {
    setWindowTitle(QStringLiteral("plcmon-aula"));
    auto* centro = new QWidget(this);
    auto* capa = new QVBoxLayout(centro);
    capa->setContentsMargins(6, 4, 6, 0);
    capa->setSpacing(3);

    // Always in view, above the tiles: how many are in which state, and
    // which ones need the teacher.
    auto* barra = new QHBoxLayout;
    m_resumen = new QLabel(centro);
    QFont grande = m_resumen->font();
    grande.setBold(true);
    grande.setPointSizeF(grande.pointSizeF() * 1.15);
    m_resumen->setFont(grande);
    m_resumen->setTextFormat(Qt::RichText);
    // Ignored, so that a long summary is cut instead of forcing the window wider.
    m_resumen->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_resumen->setMinimumWidth(120);
    m_grupo = new QComboBox(centro);
    m_grupo->setAccessibleName(QStringLiteral("Grupo"));
    // Its data is an empty string, which Ordenar takes as no filter.
    m_grupo->addItem(QStringLiteral("Todos los grupos"), QString());
    m_grupo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* rotuloGrupo = new QLabel(QStringLiteral("&Grupo:"), centro);
    rotuloGrupo->setBuddy(m_grupo);
    barra->addWidget(rotuloGrupo);
    barra->addWidget(m_grupo);
    m_selectorVista = new QComboBox(centro);
    // The order must follow the values of Disposicion: ElegirFilas casts the index to it and
    // SetDisposicion casts back.
    m_selectorVista->addItems(
        {QStringLiteral("Automática"), QStringLiteral("Mosaico"), QStringLiteral("Filas")});
    auto* rotuloVista = new QLabel(QStringLiteral("&Vista:"), centro);
    rotuloVista->setBuddy(m_selectorVista);
    barra->addWidget(rotuloVista);
    barra->addWidget(m_selectorVista);
    m_problemasPrimero = new QCheckBox(QStringLiteral("&Problemas primero"), centro);
    barra->addWidget(m_problemasPrimero);
    barra->addStretch(1);
    capa->addLayout(barra);
    capa->addWidget(m_resumen);

    m_avisoBroker = new QLabel(centro);
    m_avisoBroker->setWordWrap(true);
    m_avisoBroker->setStyleSheet(QStringLiteral("QLabel { background: #fff0c0; color: #603000; padding: 3px; "
                                                "border: 1px solid #c08000; }"));
    m_avisoBroker->hide();
    capa->addWidget(m_avisoBroker);
    m_atencion = new QLabel(centro);
    m_atencion->setTextFormat(Qt::RichText);
    m_atencion->setWordWrap(true);
    m_atencion->setFont(grande);
    m_atencion->setMinimumWidth(100);
    m_atencion->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_atencion->hide();
    capa->addWidget(m_atencion);
    m_avisoFuera = new QLabel(centro);
    m_avisoFuera->setWordWrap(true);
    m_avisoFuera->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    m_avisoFuera->hide();
    capa->addWidget(m_avisoFuera);

    m_desplazable = new QScrollArea(centro);
    m_desplazable->setWidgetResizable(true);
    m_desplazable->setFrameShape(QFrame::NoFrame);
    m_vista = new TVistaAula(m_modelo, m_desplazable);
    // Installed once m_vista and the selector exist, since the filter calls ElegirFilas, which
    // uses both.
    m_desplazable->viewport()->installEventFilter(this); // its size decides tiles or rows
    m_desplazable->setWidget(m_vista);
    capa->addWidget(m_desplazable, 1);
    setCentralWidget(centro);

    m_estado = new QLabel(this);
    statusBar()->addWidget(m_estado, 2);
    auto* nota = new QLabel(QStringLiteral("Ópt.: el detector óptico no tiene entrada en el autómata; "
                                           "se ven los cinco sensores que la tienen."),
                            this);
    // Cut rather than widen the window; the whole note is its tooltip.
    nota->setToolTip(nota->text());
    nota->setMinimumWidth(60);
    nota->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_estado->setMinimumWidth(60);
    m_estado->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(nota, 1);

    connect(m_vista, &TVistaAula::Abrir, this, &TVentanaAula::AbrirSenales);
    // ensureVisible takes a point and margins around it: for a 200 by 100 tile, its centre with
    // 108 and 58, so the whole tile comes into view with 8 pixels to spare.
    connect(m_vista, &TVistaAula::Mostrar, this, [this](const QRect& r) {
        m_desplazable->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 8, r.height() / 2 + 8);
    });
    // The link carries the name, looked up at the click: the index it had when the text was built
    // may belong to another station by now, or the station may be gone.
    connect(m_atencion, &QLabel::linkActivated, this, [this](const QString& enlace) {
        const int i = m_modelo.Indice(enlace);
        if (i >= 0) {
            m_vista->setFocus(Qt::OtherFocusReason);
            m_vista->SetActual(i);
        }
    });
    connect(m_grupo, &QComboBox::currentIndexChanged, this, [this] {
        m_grupoPedido = m_grupo->currentData().toString();
        Ordenar();
        Resumir();
    });
    connect(m_selectorVista, &QComboBox::currentIndexChanged, this, [this] { ElegirFilas(); });
    connect(m_problemasPrimero, &QCheckBox::toggled, this, [this] {
        Ordenar();
        Resumir();
    });
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TVentanaAula::Refrescar);
    m_timer->start(kRefresco);
    // The model's times count from here: Refrescar subtracts m_reloj0 from the same clock, so it
    // has to be set before the first call below.
    QElapsedTimer reloj;
    reloj.start();
    m_reloj0 = reloj.msecsSinceReference();
    // Stored before resize(), as in Ajustar: resizeEvent takes a size other than m_tamanoPedido
    // for the user's choice and would end the automatic sizing.
    m_tamanoPedido = m_vista->sizeHint() + QSize(24, 90);
    resize(m_tamanoPedido);
    Refrescar();
}

// Null when no dialog was opened for the station, and also when the entry is still there but its
// pointer has become null.
TDialogoSenales* TVentanaAula::Dialogo(const QString& estacion) const {
    const auto it = m_dialogos.constFind(estacion);
    return it == m_dialogos.cend() ? nullptr : it.value().data();
}

// Goes through the selector, whose change signal runs ElegirFilas; choosing the current entry
// again does nothing.
void TVentanaAula::SetDisposicion(Disposicion disposicion) {
    m_selectorVista->setCurrentIndex(int(disposicion));
}

void TVentanaAula::SetGrupo(const QString& grupo) {
    // Kept even when the selector does not know the group yet: the filter applies at once, and
    // Refrescar selects the entry when a station brings the group in.
    m_grupoPedido = grupo;
    const int i = m_grupo->findData(grupo);
    if (i >= 0) {
        m_grupo->setCurrentIndex(i);
    }
    Ordenar();
    Resumir();
}

void TVentanaAula::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A size we did not ask for is the teacher's (or the command line's): it stays.
    if (event->size() != m_tamanoPedido) {
        m_tamanoElegido = true;
    }
}

bool TVentanaAula::eventFilter(QObject* objeto, QEvent* event) {
    if (event->type() == QEvent::Resize && objeto == m_desplazable->viewport()) {
        ElegirFilas();
        m_resumir = true; // the attention line's names per line
    }
    return QMainWindow::eventFilter(objeto, event);
}

void TVentanaAula::ElegirFilas() {
    const auto vista = Disposicion(m_selectorVista->currentIndex());
    // Tiles as large as lets all of them be seen; automatic: rows once not
    // even the smallest tiles would all fit. Tiles asked for that do not
    // fit stay at their usual size, scrolled.
    const double cabe =
        vista == Disposicion::Filas ? 0 : m_vista->EscalaQueCabe(m_desplazable->viewport()->size());
    const bool filas = vista == Disposicion::Filas || (vista == Disposicion::Automatica && cabe == 0);
    if (!filas) {
        // A fitting scale of 0.8 is used as it is. With 0, tiles asked for by hand get 1.0 and
        // scroll, while the automatic choice has already gone to rows and leaves the scale alone.
        m_vista->SetEscala(cabe > 0 ? cabe : 1.0);
    }
    m_vista->SetFilas(filas);
}

// Collects the indices in model order; the stable sort keeps that order among stations of equal
// rank, so tiles do not swap places without a change of colour.
void TVentanaAula::Ordenar() {
    std::vector<int> visibles;
    visibles.reserve(std::size_t(m_modelo.Cuenta()));
    for (int i = 0; i < m_modelo.Cuenta(); ++i) {
        if (m_grupoPedido.isEmpty() || m_modelo.En(i).grupo == m_grupoPedido) {
            visibles.push_back(i);
        }
    }
    if (m_problemasPrimero->isChecked()) {
        std::stable_sort(visibles.begin(), visibles.end(), [this](int a, int b) {
            return Gravedad(Color(m_modelo.En(a))) < Gravedad(Color(m_modelo.En(b)));
        });
    }
    // An unchanged list leaves the view alone, which makes repeated calls cheap. Refrescar empties
    // the view's list first when indices have moved, because equal numbers could then mean other
    // stations.
    if (visibles != m_vista->Visibles()) {
        m_vista->SetVisibles(std::move(visibles));
        m_vista->Rehacer();
        ElegirFilas();
    }
}

void TVentanaAula::Ajustar() {
    if (m_tamanoElegido || m_vista->Visibles().empty()) {
        return;
    }
    const QScreen* pantalla = screen() != nullptr ? screen() : QApplication::primaryScreen();
    const QRect disponible = pantalla != nullptr ? pantalla->availableGeometry() : QRect(0, 0, 1280, 1024);
    // What is around the tiles, measured on a settled layout.
    layout()->activate();
    centralWidget()->layout()->activate();
    const QSize marco = frameGeometry().size() - geometry().size();
    const int extraAlto = height() - m_desplazable->height();
    // Room for the vertical scroll bar is always counted, so that its appearing does not take
    // width from the last column.
    const int extraAncho =
        width() - m_desplazable->width() + m_desplazable->verticalScrollBar()->sizeHint().width();
    const int n = int(m_vista->Visibles().size());
    const int maxAncho = disponible.width() - marco.width() - extraAncho;
    const int maxAlto = disponible.height() - marco.height() - extraAlto;
    // A roughly wide layout, as many columns as the screen takes.
    const int paso = TVistaAula::kAncho + TVistaAula::kMargen;
    // For 30 stations sqrt(48) is 6.9, so 7 columns and 5 lines, if the screen is wide enough. A
    // single station would get 2 columns; the min below brings that back to 1.
    int columnas = std::clamp(int(std::ceil(std::sqrt(n * 1.6))), 1,
                              std::max(1, (maxAncho - TVistaAula::kMargen) / paso));
    columnas = std::min(columnas, n);
    int ancho = TVistaAula::kMargen + columnas * paso;
    int alto = m_vista->AltoPara(ancho, false, 1.0);
    if (alto > maxAlto) { // rows, as the automatic view will choose
        const int pasoFila = TVistaAula::kAnchoFila + TVistaAula::kMargen;
        columnas = std::max(1, std::min(n, (maxAncho - TVistaAula::kMargen) / pasoFila));
        // Both divisions round up. With 9 stations and room for 4 columns there are 3 lines, and 3
        // columns are enough for them: the window gets narrower without getting taller.
        const int filas = (n + columnas - 1) / columnas;
        columnas = (n + filas - 1) / filas;
        ancho = TVistaAula::kMargen + columnas * pasoFila;
        alto = m_vista->AltoPara(ancho, true, 1.0);
    }
    // Cut to what the screen offers, but not narrower than the window's own minimum, which would
    // make the real size differ from the one asked for.
    const QSize quiero(std::max(std::min(ancho, maxAncho) + extraAncho, minimumSizeHint().width()),
                       std::min(alto, maxAlto) + extraAlto);
    if (quiero != size()) {
        m_tamanoPedido = quiero;
        resize(quiero);
    }
}

void TVentanaAula::Refrescar() {
    const TEstadoBroker broker = m_estadoBroker ? m_estadoBroker() : TEstadoBroker{};
    QElapsedTimer reloj;
    reloj.start();
    const std::int64_t ahora = reloj.msecsSinceReference() - m_reloj0;
    // Set before the messages are applied, so that the model takes them under the current
    // connection count.
    m_modelo.SetGeneracion(broker.conexiones);
    bool rehacer = false;
    for (const TMensajeBroker& m : m_buzon.Tomar()) {
        // Each message is applied on its own, not just the newest, so a dialog gets every image
        // that came since the last tick.
        const auto r = m_modelo.Aplicar(std::string_view(m.tema), std::string_view(m.carga), ahora);
        if (r.hoja == TModeloAula::Hoja::Ninguna) {
            continue;
        }
        rehacer = rehacer || r.nueva;
        if (m_dialogos.isEmpty()) {
            continue;
        }
        // The index is used right after Aplicar, before a later message can move it; the dialog is
        // found by name.
        const TEstacionAula& e = m_modelo.En(r.indice);
        if (TDialogoSenales* d = Dialogo(e.nombre)) {
            if (r.hoja == TModeloAula::Hoja::ES) {
                d->Anadir(e.historia.back());
            } else if (r.hoja == TModeloAula::Hoja::Estado && e.hayImagen) {
                d->CambioSondeo(e.imagen, e.enLinea && e.sondeando);
            }
        }
    }
    // The broker gone: its last wills were its own leaving, not the stations'.
    if (!broker.conectado && m_huboBroker && !m_sinBroker) {
        // The same stations in the same places: only their tiles change.
        m_modelo.DeshacerFinDelBroker(ahora, kVentanaFinBroker);
    }
    // Until the first connection there is no loss to announce, hence the latch. The block above
    // reads both flags as the last tick left them, so it runs once per loss: m_sinBroker turns
    // true just below and keeps it from running again.
    m_huboBroker = m_huboBroker || broker.conectado;
    const bool sinBroker = m_huboBroker && !broker.conectado;
    if (sinBroker != m_sinBroker) {
        m_sinBroker = sinBroker;
        if (sinBroker) {
            m_avisoBroker->setText(
                QStringLiteral("Se perdió la conexión con el broker: cada estación muestra su "
                               "último estado conocido, marcado «¿?». %1")
                    .arg(broker.texto.toHtmlEscaped()));
        }
        m_avisoBroker->setVisible(sinBroker);
        m_resumir = true;
    }
    m_vista->SetDesconocido(m_sinBroker, broker.conexiones);

    if (rehacer || int(m_pintado.size()) != m_modelo.Cuenta()) {
        // m_pintado holds the change counter last handled for each index and m_colores its colour;
        // both start again here because the indices may stand for other stations.
        m_pintado.assign(std::size_t(m_modelo.Cuenta()), 0);
        m_colores.assign(std::size_t(m_modelo.Cuenta()), -1);
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            m_pintado[std::size_t(i)] = m_modelo.En(i).cambios;
            m_colores[std::size_t(i)] = int(Color(m_modelo.En(i)));
        }
        m_vista->SetVisibles({}); // the indices moved; the focus follows its station's name
        Ordenar();
        // Called here as well because Ordenar skips it when the new list is empty too, for
        // instance when no station is in the chosen group.
        m_vista->Rehacer();
        m_resumir = true;
    } else {
        bool colores = false;
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            const TEstacionAula& e = m_modelo.En(i);
            // However many messages a station sent in this tick, its tile is repainted once.
            if (e.cambios != m_pintado[std::size_t(i)]) {
                m_pintado[std::size_t(i)] = e.cambios;
                m_vista->RepintarTile(i);
                const int c = int(Color(e));
                // The summary depends on the colours, so a new image that leaves the colour as it
                // was repaints the tile but does not rebuild the texts.
                colores = colores || c != m_colores[std::size_t(i)];
                m_colores[std::size_t(i)] = c;
            }
        }
        // Without problems first the order does not depend on the colours and stays.
        if (colores && m_problemasPrimero->isChecked()) {
            Ordenar();
        }
        m_resumir = m_resumir || colores;
    }
    // New groups into the selector, the asked one chosen once it is there;
    // groups come only with new stations.
    const QStringList grupos = rehacer ? m_modelo.Grupos() : QStringList();
    // The one more is the entry for all groups: 3 groups make 4 entries.
    if (!grupos.isEmpty() && grupos.size() + 1 != m_grupo->count()) {
        // Ordenar has already filtered by m_grupoPedido; the selector only catches up, and its
        // signal would sort and summarise again.
        const QSignalBlocker bloqueo(m_grupo);
        for (const QString& g : grupos) {
            if (m_grupo->findData(g) < 0) {
                m_grupo->addItem(g, g);
            }
        }
        const int i = m_grupo->findData(m_grupoPedido);
        if (i >= 0) {
            m_grupo->setCurrentIndex(i);
        }
    }
    // Several causes in one tick, such as a lost broker and new colours, share this single call.
    // It comes after Ordenar because it counts the visible stations.
    if (m_resumir) {
        Resumir();
    }
    if (rehacer) {
        Ajustar(); // with the summary's lines as they now are
    }
    for (const auto& d : std::as_const(m_dialogos)) {
        // An entry outlives its dialog, so the pointer can be null.
        if (d) {
            d->Avanzar();
        }
    }
    QString texto = broker.texto;
    texto += QStringLiteral(" · %1 estaciones").arg(m_modelo.Cuenta());
    if (m_buzon.Perdidos() > 0) {
        texto += QStringLiteral(" · %1 mensajes perdidos por exceso").arg(m_buzon.Perdidos());
    }
    if (m_estado->text() != texto) {
        m_estado->setText(texto);
    }
}

void TVentanaAula::AbrirSenales(int indice) {
    if (indice < 0 || indice >= m_modelo.Cuenta()) {
        return;
    }
    const TEstacionAula& e = m_modelo.En(indice);
    // One dialog per station: a second request brings the open one to the front.
    if (TDialogoSenales* d = Dialogo(e.nombre)) {
        d->raise();
        d->activateWindow();
        return;
    }
    auto* d = new TDialogoSenales(e, this);
    // Replaces an entry left with a null pointer by an earlier dialog of the same station.
    m_dialogos.insert(e.nombre, d);
    d->show();
}

} // namespace plcmon::aula
