/*
 * Lets the user see which device each COM port stands for and change it, by picking a detected
 * device or typing a path. Actualizar takes a new listing into m_inventario and redraws the port
 * table, the device table and the note from it and m_mapa; the watcher triggers it when the device
 * folders change. Asignar and Predeterminar change m_mapa for the chosen port and redraw from the
 * listing already held. A row's position in Puertos is the port's index throughout. Aceptar and
 * Cancelar only close the dialog with their result.
 */
#include "shell/DialogoPuertos.h"

#include "shell/Controles.h"
#include "shell/Fuentes.h"
#include "shell/RutaDispositivo.h"
#include "shell/VigiaDispositivos.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>

namespace plcmon::shell {

namespace {

using platform::TEstadoDispositivo;

// After a folder changes, the rest of the same plugging (the node, then its
// by-id and by-path links, made one by one by udev) comes within a moment:
// one listing for all of it.
constexpr int kDemoraMs = 250;

// The values are used as column numbers, so their order must match the header labels given in the
// constructor; the same goes for ColumnaDetectado.
enum ColumnaPuerto { cpPuerto, cpDispositivo, cpOrigen, cpEstado };
enum ColumnaDetectado { cdDispositivo, cdDescripcion, cdAsignado, cdEstado };

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Index 0 is COM1 and index 1 is COM2. m_mapa wants this name in Path but the bare index in
// OrigenDe, Recordar and Olvidar.
std::string Nombre(int indice) {
    return "COM" + std::to_string(indice + 1);
}

// A state in words; one that stands in the way of Conectar in dark red.
void PonerEstado(QTreeWidgetItem* fila, int columna, TEstadoDispositivo estado) {
    fila->setText(columna, TextoEstado(estado));
    if (estado == TEstadoDispositivo::Presente) {
        // An empty variant takes away the red of an earlier state; the port rows are reused from
        // one refresh to the next, so it would otherwise stay.
        fila->setData(columna, Qt::ForegroundRole, QVariant());
    } else {
        fila->setForeground(columna, QColor(160, 0, 0));
    }
}

} // namespace

// Builds the widgets, connects them, and only then fills them. The roots are moved into
// m_inventario, so later code has to read them from there and not from the parameter.
TDialogoPuertos::TDialogoPuertos(const platform::PortMap& mapa, platform::TRaices raices, QWidget* parent)
    : QDialog(parent), m_mapa(mapa), m_inventario(std::move(raices)) {
    setObjectName(QStringLiteral("DialogoPuertos"));
    setWindowTitle(QStringLiteral("Puertos serie"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(FuenteSistema());
    setModal(true);
    const QFont lista = FuenteArial(13);

    auto* etiquetaPuertos = new QLabel(QStringLiteral("&Puertos:"), this);
    Puertos = new QTreeWidget(this);
    Puertos->setObjectName(QStringLiteral("Puertos"));
    Puertos->setFont(lista);
    Puertos->setHeaderLabels({QStringLiteral("Puerto"), QStringLiteral("Dispositivo"),
                              QStringLiteral("Origen"), QStringLiteral("Estado")});
    Puertos->setRootIsDecorated(false);
    Puertos->setUniformRowHeights(true);
    Puertos->setAllColumnsShowFocus(true);
    Puertos->setTextElideMode(Qt::ElideMiddle);
    // The rows are made once, in port order, and never removed or sorted; that is what lets a
    // row's position serve as the port's index.
    for (int i = 0; i < platform::kPortCount; ++i) {
        auto* fila = new QTreeWidgetItem(Puertos);
        fila->setText(cpPuerto, Q(Nombre(i)));
    }
    // The device takes what the other columns leave; a long name is cut in the middle.
    Puertos->header()->setStretchLastSection(false);
    for (int c : {cpPuerto, cpOrigen, cpEstado}) {
        Puertos->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    Puertos->header()->setSectionResizeMode(cpDispositivo, QHeaderView::Stretch);
    etiquetaPuertos->setBuddy(Puertos);

    Nota = new QLabel(this);
    Nota->setObjectName(QStringLiteral("Nota"));
    Nota->setFont(lista);
    Nota->setWordWrap(true);
    // Paths and device descriptions go in here, and none of them may be taken for markup.
    Nota->setTextFormat(Qt::PlainText);
    Nota->setTextInteractionFlags(Qt::TextSelectableByMouse); // the remedy can be copied
    // Room for four lines is kept from the start, so that a note of up to that length does not
    // shift the widgets below it.
    Nota->setMinimumHeight(4 * QFontMetrics(lista).lineSpacing());
    Nota->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* etiquetaDetectados = new QLabel(QStringLiteral("Dispositivos &detectados:"), this);
    Detectados = new QTreeWidget(this);
    Detectados->setObjectName(QStringLiteral("Detectados"));
    Detectados->setFont(lista);
    Detectados->setHeaderLabels({QStringLiteral("Dispositivo"), QString::fromUtf8("Descripción"),
                                 QStringLiteral("Asignado a"), QStringLiteral("Estado")});
    Detectados->setRootIsDecorated(false);
    Detectados->setUniformRowHeights(true);
    Detectados->setAllColumnsShowFocus(true);
    Detectados->setTextElideMode(Qt::ElideMiddle);
    Detectados->header()->setStretchLastSection(false);
    for (int c : {cdDispositivo, cdAsignado, cdEstado}) {
        Detectados->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    Detectados->header()->setSectionResizeMode(cdDescripcion, QHeaderView::Stretch);
    // Lets eventFilter see Enter before the list does.
    Detectados->installEventFilter(this);
    etiquetaDetectados->setBuddy(Detectados);

    auto* etiquetaRuta = new QLabel(QStringLiteral("&Ruta:"), this);
    Ruta = new QLineEdit(this);
    Ruta->setObjectName(QStringLiteral("Ruta"));
    Ruta->setFont(lista);
    Ruta->setPlaceholderText(QStringLiteral("/dev/serial/by-id/...  o  /dev/pts/3"));
    Ruta->installEventFilter(this);
    etiquetaRuta->setBuddy(Ruta);
    // Made without text: the handler of Puertos names the port on it, first when the constructor
    // calls Elegir.
    BotonAsignar = new QPushButton(this);
    BotonAsignar->setObjectName(QStringLiteral("BotonAsignar"));
    // An autoDefault button takes over as the dialog's default while it has the focus. With that
    // off here and on the other two, Enter stays with Aceptar.
    BotonAsignar->setAutoDefault(false);

    Aviso = new QLabel(this);
    Aviso->setObjectName(QStringLiteral("Aviso"));
    Aviso->setFont(lista);
    Aviso->setWordWrap(true);
    Aviso->setTextFormat(Qt::PlainText);
    Aviso->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Aviso->setMinimumHeight(2 * QFontMetrics(lista).lineSpacing());
    Aviso->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    BotonPredeterminado = new QPushButton(QStringLiteral("&Volver al predeterminado"), this);
    BotonPredeterminado->setObjectName(QStringLiteral("BotonPredeterminado"));
    BotonPredeterminado->setAutoDefault(false);
    BotonAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BotonAceptar->setObjectName(QStringLiteral("BotonAceptar"));
    BotonAceptar->setDefault(true);
    BotonCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BotonCancelar->setObjectName(QStringLiteral("BotonCancelar"));
    BotonCancelar->setAutoDefault(false);

    auto* v = new QVBoxLayout(this);
    v->addWidget(etiquetaPuertos);
    v->addWidget(Puertos);
    v->addWidget(Nota);
    v->addSpacing(4);
    v->addWidget(etiquetaDetectados);
    v->addWidget(Detectados);
    auto* filaRuta = new QHBoxLayout;
    filaRuta->addWidget(etiquetaRuta);
    filaRuta->addWidget(Ruta, 1);
    filaRuta->addWidget(BotonAsignar);
    v->addLayout(filaRuta);
    v->addWidget(Aviso);
    auto* botones = new QHBoxLayout;
    botones->addWidget(BotonPredeterminado);
    botones->addStretch(1);
    botones->addWidget(BotonAceptar);
    botones->addWidget(BotonCancelar);
    v->addLayout(botones);

    // Eight rows and the header, without a scroll bar.
    const int filas =
        Puertos->sizeHintForRow(0) > 0 ? Puertos->sizeHintForRow(0) : QFontMetrics(lista).height() + 4;
    // With rows of 18 pixels, a header of 22, a frame of 1 and eight ports this is 144 + 22 + 2 +
    // 2 = 170. The height is fixed, so extra room in the dialog goes to the device list.
    Puertos->setFixedHeight(filas * platform::kPortCount + Puertos->header()->sizeHint().height() +
                            2 * Puertos->frameWidth() + 2);
    Detectados->setMinimumHeight(filas * 4 + Detectados->header()->sizeHint().height() +
                                 2 * Detectados->frameWidth());
    // A height of 0 asks for the least that the layout allows.
    resize(640, 0);

    QWidget::setTabOrder(Puertos, Detectados);
    QWidget::setTabOrder(Detectados, Ruta);
    QWidget::setTabOrder(Ruta, BotonAsignar);
    QWidget::setTabOrder(BotonAsignar, BotonPredeterminado);
    QWidget::setTabOrder(BotonPredeterminado, BotonAceptar);
    QWidget::setTabOrder(BotonAceptar, BotonCancelar);

    // Choosing a port replaces whatever was in the path field with the port's present path and
    // clears the last notice, which spoke of another port.
    connect(Puertos, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* actual) {
        if (actual == nullptr) {
            return;
        }
        const int i = Puertos->indexOfTopLevelItem(actual);
        BotonAsignar->setText(QStringLiteral("A&signar a %1").arg(Q(Nombre(i))));
        // The result of Path is used without a check, here and below, so the map must know the
        // name of each row.
        Ruta->setText(Q(*m_mapa.Path(Nombre(i))));
        Aviso->clear();
        MostrarNota();
    });
    // Selecting a device only copies its path to the field; the map changes on Enter, a
    // double-click or the button. The path is kept in column 0 under UserRole and is empty on the
    // row that says nothing is connected.
    connect(Detectados, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* actual) {
        if (actual != nullptr && !actual->data(0, Qt::UserRole).toString().isEmpty()) {
            Ruta->setText(actual->data(0, Qt::UserRole).toString());
        }
    });
    connect(Detectados, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr && !item->data(0, Qt::UserRole).toString().isEmpty()) {
            Asignar(item->data(0, Qt::UserRole).toString());
        }
    });
    connect(BotonAsignar, &QPushButton::clicked, this, [this] { Asignar(Ruta->text()); });
    connect(BotonPredeterminado, &QPushButton::clicked, this, &TDialogoPuertos::Predeterminar);
    connect(BotonAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BotonCancelar, &QPushButton::clicked, this, &QDialog::reject);

    // Made here but armed in showEvent, so that devices are not listed again for a dialog nobody
    // sees.
    m_vigia = new TVigiaDispositivos(Q(m_inventario.Raices().dev), kDemoraMs, this);
    connect(m_vigia, &TVigiaDispositivos::Cambiaron, this, &TDialogoPuertos::Actualizar);

    // The listing comes before Elegir, whose change of row runs MostrarNota, and that asks the
    // inventory about the port's path.
    Actualizar();
    Elegir(1); // COM2, the program's port at start
    Puertos->setFocus();
    // Owned by the dialog through its parent, so the pointer need not be kept.
    new TCentrador(this);
}

TDialogoPuertos::~TDialogoPuertos() = default;

// With no current row the index is -1 and COM2 stands in. The first Actualizar relies on this, as
// it writes the note before a row has been chosen.
int TDialogoPuertos::Elegido() const {
    const int i = Puertos->indexOfTopLevelItem(Puertos->currentItem());
    return i < 0 ? 1 : i;
}

// An index out of range leaves the choice as it was. A new row fires currentItemChanged, which
// fills the path field and the button's text.
void TDialogoPuertos::Elegir(int indice) {
    if (indice >= 0 && indice < platform::kPortCount) {
        Puertos->setCurrentItem(Puertos->topLevelItem(indice));
    }
}

QStringList TDialogoPuertos::Vigiladas() const {
    return m_vigia->Vigiladas();
}

void TDialogoPuertos::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_vigia->Armado()) {
        // Armed before any new listing, so a device plugged in meanwhile raises a signal instead
        // of being missed.
        m_vigia->Armar();
        // What changed between the making and the showing, when that was
        // long enough for it to matter: each listing opens every device,
        // and some boards reset on the DTR pulse that gives.
        if (m_listado.elapsed() >= kDemoraMs) {
            Actualizar();
        }
    }
}

void TDialogoPuertos::hideEvent(QHideEvent* e) {
    m_vigia->Desarmar();
    QDialog::hideEvent(e);
}

// Listar has to come first, since the three views only read what the inventory holds. m_lecturas
// counts the listings.
void TDialogoPuertos::Actualizar() {
    m_inventario.Listar();
    ++m_lecturas;
    MostrarPuertos();
    MostrarDetectados();
    MostrarNota();
    m_listado.start(); // after the looks at the devices it asked for
}

// Rewrites the existing rows in place, so the chosen port and the focus stay, and the path field
// is not overwritten by a change of current row.
void TDialogoPuertos::MostrarPuertos() {
    for (int i = 0; i < platform::kPortCount; ++i) {
        QTreeWidgetItem* fila = Puertos->topLevelItem(i);
        const std::string ruta = *m_mapa.Path(Nombre(i));
        const auto estado = m_inventario.Estado(ruta);
        fila->setText(cpDispositivo, Q(ruta));
        fila->setText(cpOrigen, NombreOrigen(m_mapa.OrigenDe(i)));
        QString ayuda = Q(ruta);
        // A path that belongs to a device found gets its description as a second line of the
        // tooltip.
        if (const auto d = m_inventario.Buscar(ruta)) {
            ayuda += QStringLiteral("\n") + Descripcion(*d);
        }
        fila->setToolTip(cpDispositivo, ayuda);
        PonerEstado(fila, cpEstado, estado);
    }
}

void TDialogoPuertos::MostrarDetectados() {
    // Read before clear(), which deletes the items. The row is remembered by its path, since its
    // position may change between listings.
    const QString antes = Detectados->currentItem() != nullptr
                              ? Detectados->currentItem()->data(0, Qt::UserRole).toString()
                              : QString();
    const QSignalBlocker quieto(Detectados); // the user's path field stays as typed
    Detectados->clear();
    QTreeWidgetItem* elegido = nullptr;
    for (const platform::TDispositivoSerie& d : m_inventario.Lista()) {
        auto* fila = new QTreeWidgetItem(Detectados);
        const QString ruta = Q(d.Ruta());
        fila->setData(0, Qt::UserRole, ruta);
        fila->setText(cdDispositivo, Q(d.nombre));
        fila->setText(cdDescripcion, Descripcion(d));
        QStringList en;
        for (int i = 0; i < platform::kPortCount; ++i) {
            const auto mio = m_inventario.Buscar(*m_mapa.Path(Nombre(i)));
            // Compared by node and not by the spelling of the path, so two ports that reach one
            // device by different names both count: indexes 0 and 2 give "COM1, COM3".
            if (mio && mio->nodo == d.nodo) {
                en << Q(Nombre(i));
            }
        }
        fila->setText(cdAsignado, en.join(QStringLiteral(", ")));
        PonerEstado(fila, cdEstado, m_inventario.Estado(d.nodo));
        fila->setToolTip(cdDispositivo, ruta);
        fila->setToolTip(cdDescripcion, ruta);
        if (ruta == antes) {
            elegido = fila;
        }
    }
    if (m_inventario.Lista().empty()) {
        auto* fila = new QTreeWidgetItem(Detectados);
        fila->setText(cdDispositivo, QString::fromUtf8("Ningún dispositivo serie conectado"));
        // Without flags the row can be neither selected nor activated, and with no path stored the
        // handlers pass it by.
        fila->setFlags(Qt::NoItemFlags);
        fila->setFirstColumnSpanned(true);
    }
    // Still under the signal blocker, so restoring the choice does not write to the path field. If
    // the device is gone, no row is current.
    if (elegido != nullptr) {
        Detectados->setCurrentItem(elegido);
    }
}

void TDialogoPuertos::MostrarNota() {
    const int i = Elegido();
    const std::string ruta = *m_mapa.Path(Nombre(i));
    // Both values go in with one arg call: a "%1" inside a path is then not taken for a place to
    // fill. The later pieces are appended for the same reason.
    QString texto = QStringLiteral("%1 es %2").arg(Q(Nombre(i)), Q(ruta));
    if (const auto d = m_inventario.Buscar(ruta)) {
        texto += QStringLiteral(" (") + Q(d->nombre);
        texto += QStringLiteral(": ") + Descripcion(*d);
        texto += QStringLiteral(")");
    }
    const auto estado = m_inventario.Estado(ruta);
    // The first line ends here, with the state; the second says where the assignment comes from
    // and, if there is one, the remedy.
    texto += QStringLiteral(", %1.\n").arg(TextoEstado(estado)) + FraseOrigen(m_mapa.OrigenDe(i));
    if (const QString remedio = Remedio(estado); !remedio.isEmpty()) {
        texto += QStringLiteral(" ") + remedio;
    }
    Nota->setText(texto);
}

void TDialogoPuertos::AvisoError(const QString& texto) {
    Aviso->setStyleSheet(QStringLiteral("color: rgb(160, 0, 0);"));
    Aviso->setText(texto);
}

void TDialogoPuertos::AvisoBien(const QString& texto) {
    // An empty style sheet takes off the red that AvisoError may have left.
    Aviso->setStyleSheet(QString());
    Aviso->setText(texto);
}

// Works on the port chosen in Puertos. On a refusal it shows the reason and returns false, with
// the map and the path field untouched.
bool TDialogoPuertos::Asignar(const QString& escrita) {
    const QString ruta = escrita.trimmed();
    const int i = Elegido();
    const std::string dicha = ruta.toStdString();
    m_inventario.Olvidar(dicha);
    // The state is handed over as a function, so it is looked up only if MotivoRechazo calls it.
    if (const QString motivo = MotivoRechazo(ruta, [&] { return m_inventario.Estado(dicha); });
        !motivo.isEmpty()) {
        AvisoError(motivo);
        return false;
    }
    const TEstadoDispositivo estado = m_inventario.Estado(dicha);

    // One of the devices found: kept under the name that survives replugging.
    std::string guardada = dicha;
    // A typed path that Buscar knows is replaced by that device's Ruta(); one it does not know is
    // kept as typed, without the surrounding blanks.
    if (const auto d = m_inventario.Buscar(guardada)) {
        guardada = d->Ruta();
    }
    m_mapa.Recordar(i, guardada);
    QString texto = QStringLiteral("%1 es ahora %2.").arg(Q(Nombre(i)), Q(guardada));
    // A busy device or one without permission is assigned all the same: Recordar has already run,
    // and the red text is a warning with its remedy, not a refusal.
    if (estado == TEstadoDispositivo::Ocupado || estado == TEstadoDispositivo::SinPermiso) {
        texto += QStringLiteral(" ") + Remedio(estado);
        AvisoError(texto);
    } else {
        AvisoBien(texto + QString::fromUtf8(" Pulse Aceptar para guardarlo."));
    }
    // Shows the name that was kept, which may differ from what was typed.
    Ruta->setText(Q(guardada));
    MostrarPuertos();
    MostrarDetectados();
    MostrarNota();
    return true;
}

// Undoes the assignment of the chosen port only.
void TDialogoPuertos::Predeterminar() {
    const int i = Elegido();
    m_mapa.Olvidar(i);
    // Read after Olvidar, so the notice and the path field show the path that now applies.
    const std::string ruta = *m_mapa.Path(Nombre(i));
    AvisoBien(QStringLiteral("%1 vuelve a ser %2.").arg(Q(Nombre(i)), Q(ruta)));
    Ruta->setText(Q(ruta));
    MostrarPuertos();
    MostrarDetectados();
    MostrarNota();
}

bool TDialogoPuertos::eventFilter(QObject* objeto, QEvent* e) {
    // Enter in the path field or on a device found assigns it; elsewhere it is Aceptar.
    if (e->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<QKeyEvent*>(e);
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            if (objeto == Ruta) {
                Asignar(Ruta->text());
                // True stops the key here; passed on, the same Enter would reach the dialog and
                // press Aceptar.
                return true;
            }
            if (objeto == Detectados) {
                if (QTreeWidgetItem* item = Detectados->currentItem();
                    item != nullptr && !item->data(0, Qt::UserRole).toString().isEmpty()) {
                    Asignar(item->data(0, Qt::UserRole).toString());
                }
                // Swallowed even when no device is current, so that Enter on an empty list does
                // not close the dialog.
                return true;
            }
        }
    }
    return QDialog::eventFilter(objeto, e);
}

} // namespace plcmon::shell
