/*
 * Draws the hand-made widgets, turns mouse and key input into their signals, and keeps dialogs
 * centred with the window frame counted in. Input handlers change the widget's own state first and
 * emit afterwards, so a slot reads the new state. TShape and TEdit compare a new value with what
 * they hold before touching the screen, which lets a refresh call their setters repeatedly.
 * TCentrador works from its dialog's events: Show places the dialog with the best frame known, and
 * later events lead to Comprobar, which corrects the place once the real frame is told.
 */
#include "shell/Controles.h"
#include "shell/Fuentes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScreen>
#include <QValidator>
#include <QWindow>

#include <algorithm>

// Stays outside the namespace: Q_INIT_RESOURCE declares the resource function where it is
// expanded, and inside plcmon::shell that name would not link.
static void IniciarAssets() {
    Q_INIT_RESOURCE(assets);
}

namespace plcmon::shell {

// The comma expression runs IniciarAssets and yields true, so initialising the local static does
// the work on the first call and later calls skip it.
void InicializarRecursos() {
    static const bool hecho = (IniciarAssets(), true); // once, whichever form comes first
    (void)hecho;
}

QColor AColor(synoptic::TColor c) {
    // Red is the low byte, then green, then blue: 0xFF8000 gives red 0, green 128, blue 255.
    // Higher bits are dropped and the colour is opaque.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// ---------------------------------------------------------------- TShape

TShape::TShape(Forma forma, QColor brush, QWidget* parent) : QWidget(parent), m_forma(forma), m_brush(brush) {
    // Qt fills nothing beforehand, so what lies behind shows in the corners outside a circle.
    setAttribute(Qt::WA_NoSystemBackground);
}

void TShape::SetBrush(QColor color) {
    if (color == m_brush) {
        return;
    }
    m_brush = color;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    ++m_pintados;
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_brush);
    // A one-pixel pen draws the right and bottom edges one pixel past the rectangle's size, so a
    // 20 by 20 widget uses 19 by 19 to keep its outline inside.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    if (m_forma == stCircle) {
        p.setRenderHint(QPainter::Antialiasing, true);
        // The half-pixel inset centres the antialiased pen on whole pixels; without it the edge
        // would blur over two.
        p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        p.drawRect(r);
    }
}

// ---------------------------------------------------------------- TBiSwitch

TBiSwitch::TBiSwitch(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    resize(80, 32);
    setCursor(Qt::PointingHandCursor);
}

// The state flips before the signal goes out, so a slot that asks pOn() gets the new position.
void TBiSwitch::Alternar() {
    m_on = !m_on;
    update();
    if (m_on) {
        emit OnOn(this);
    } else {
        emit OnOff(this);
    }
}

// Flips on the press, so moving away before the release does not cancel it. A double-click flips
// twice, because QWidget hands the second press to this same handler.
void TBiSwitch::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        Alternar();
    }
}

void TBiSwitch::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Alternar();
        return;
    }
    // Keys not handled here go on to QWidget, which leaves them for the parent, so Escape still
    // reaches a dialog.
    QWidget::keyPressEvent(e);
}

void TBiSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_back);
    p.drawRoundedRect(all, 4, 4);

    // The caption on top, the lever's slot under it: the knob rests at the
    // right end when on (green slot), at the left end when off (dark slot).
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    const QRectF texto(0, 2, width(), 18);
    p.setPen(QColor(255, 255, 255, 160));
    // The same caption one pixel down and right in translucent white, drawn first so that the real
    // text lies over it.
    p.drawText(texto.translated(1, 1), Qt::AlignCenter, m_caption);
    p.setPen(m_fore);
    p.drawText(texto, Qt::AlignCenter, m_caption);

    // The slot takes the height left under the caption, up to 20 pixels. At the starting 80 by 32,
    // sh is 6 and sw 18, so the slot begins at x 31, y 21; the knob is then 2 wide, at x 45 when
    // on and 33 when off.
    const qreal sh = std::min<qreal>(height() - 26, 20), sw = 2 * sh + 6;
    const QRectF slot((width() - sw) / 2, height() - sh - 5, sw, sh);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_on ? QColor(0, 200, 0) : QColor(70, 70, 70));
    p.drawRoundedRect(slot, sh / 2, sh / 2);
    const qreal d = sh - 4;
    const QRectF knob(m_on ? slot.right() - d - 2 : slot.left() + 2, slot.top() + 2, d, d);
    QRadialGradient g(knob.center() - QPointF(d / 5, d / 5), d);
    g.setColorAt(0, QColor(250, 250, 250));
    g.setColorAt(1, QColor(170, 170, 170));
    p.setBrush(g);
    p.drawEllipse(knob);

    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 0), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(all.adjusted(2, 2, -2, -2), 3, 3);
    }
}

// ---------------------------------------------------------------- TEdit

namespace {

// Turns what is typed or pasted into capitals as it comes in, keeping the
// cursor after the same characters (a capital can be longer: "ß" is "SS").
class TMayusculas : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& texto, int& posicion) const override {
        const QString mayusculas = texto.toUpper();
        if (mayusculas != texto) {
            // Worked out from the old text, so it must come before the assignment below: with the
            // cursor at 2 in "aß", the capitals of that part are "ASS" and the cursor goes to 3.
            posicion = int(texto.left(posicion).toUpper().size());
            texto = mayusculas;
        }
        // Nothing is refused; the validator serves only to rewrite the text.
        return Acceptable;
    }
};

} // namespace

TEdit::TEdit(const QString& texto, QColor fondo, QWidget* parent) : QLineEdit(texto, parent), m_color(fondo) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, fondo);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

void TEdit::SetTexto(const QString& texto) {
    // Capitals come before the comparison: "abc" over a shown "ABC" is no change, so setText,
    // which would move the cursor to the end and drop the undo history, is not called.
    const QString t = m_mayusculas ? texto.toUpper() : texto;
    if (t == text()) {
        return;
    }
    setText(t);
}

void TEdit::SetMayusculas(bool on) {
    if (on == m_mayusculas) {
        return;
    }
    m_mayusculas = on;
    if (on) {
        setValidator(new TMayusculas(this));
        // Turns the text already shown into capitals; m_mayusculas has to be set by now, since
        // SetTexto reads it. Switching the mode off leaves the text as it stands.
        SetTexto(text());
    } else {
        // QLineEdit does not own its validator. Left undeleted, one more would stay alive after
        // each switch until the edit itself goes.
        delete validator();
        setValidator(nullptr);
    }
}

void TEdit::SetColor(QColor color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QColor color, bool bevelExterior, bool bevelInterior, int borde, QWidget* parent)
    : QWidget(parent), m_color(color), m_exterior(bevelExterior), m_interior(bevelInterior), m_borde(borde) {
    // A promise to Qt that paintEvent covers the whole widget, which its fillRect keeps as long as
    // m_color is opaque.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Top and left in one colour, bottom and right in the other; swapping the two turns a raised edge
// into a lowered one. The second pair is drawn later and takes the shared corners.
static void Bisel(QPainter& p, QRect r, QColor arriba, QColor abajo) {
    p.setPen(arriba);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(abajo);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_color);
    QRect r = rect().adjusted(0, 0, -1, -1);
    const QColor luz(255, 255, 255), sombra(128, 128, 128);
    if (m_exterior) {
        Bisel(p, r, luz, sombra);
        r.adjust(1, 1, -1, -1);
    }
    // The inner bevel starts after the outer one and the border: with an outer bevel and m_borde 2
    // it lies 3 pixels in, without one 2.
    r.adjust(m_borde, m_borde, -m_borde, -m_borde);
    if (m_interior) {
        Bisel(p, r, sombra, luz);
    }
}

// A press that is let go outside the panel raises nothing.
void TPanel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->pos())) {
        emit Click();
    }
}

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columnas, QWidget* parent)
    : QGroupBox(caption, parent), m_columnas(columnas) {
    // Narrow columns ("1,5" in a third of 129 pixels): keep the text close to its circle.
    setStyleSheet(QStringLiteral("QRadioButton { spacing: 3px; }"));
    auto* grupo = new QButtonGroup(this);
    for (const QString& item : items) {
        auto* b = new QRadioButton(item, this);
        // The size before push_back is the button's index, so the group's ids match the positions
        // in m_botones.
        grupo->addButton(b, int(m_botones.size()));
        m_botones.push_back(b);
        // One change of selection fires this for the button going off and the one coming on;
        // AjustarTabulador works everything out afresh, so the order does not matter.
        connect(b, &QRadioButton::toggled, this, &TRadioGroup::AjustarTabulador);
    }
    // No button has been toggled yet, so this first call gives Tab to the first one.
    AjustarTabulador();
}

void TRadioGroup::AjustarTabulador() {
    // Only the checked button takes Tab; the others are reached with the
    // arrow keys or the mouse.
    const int entrada = std::max(ItemIndex(), 0);
    for (std::size_t i = 0; i < m_botones.size(); ++i) {
        m_botones[i]->setFocusPolicy(int(i) == entrada ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

int TRadioGroup::ItemIndex() const {
    for (std::size_t i = 0; i < m_botones.size(); ++i) {
        if (m_botones[i]->isChecked()) {
            return int(i);
        }
    }
    return -1;
}

// An index out of range is ignored, so passing -1 does not clear the selection.
void TRadioGroup::SetItemIndex(int indice) {
    if (indice >= 0 && indice < int(m_botones.size())) {
        m_botones[std::size_t(indice)]->setChecked(true);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent* e) {
    QGroupBox::resizeEvent(e);
    // Items fill the box below the caption, column by column, in even cells.
    const int n = int(m_botones.size());
    // Rounds up: 5 items in 2 columns need 3 rows, and item 3 goes to the top of the second
    // column. m_columnas must be at least 1.
    const int filas = (n + m_columnas - 1) / m_columnas;
    const QRect area = rect().adjusted(6, 16, -2, -4);
    const int ancho = area.width() / m_columnas;
    const int alto = filas > 0 ? area.height() / filas : 0;
    for (int i = 0; i < n; ++i) {
        // With no items filas is 0, but then the loop body never runs and nothing is divided by
        // it.
        const int col = i / filas, fila = i % filas;
        m_botones[std::size_t(i)]->setGeometry(area.left() + col * ancho, area.top() + fila * alto, ancho,
                                               alto);
    }
}

// ---------------------------------------------------------------- TComboBox

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    // Comes first because it creates the line edit that the calls below work on.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Left to itself the box looks the typed text up in its list (completion,
    // Enter, end of editing) and selects the item it spells.
    setCompleter(nullptr);
    // The null slot drops whatever connection this signal has to the box. A line edit put in later
    // with setLineEdit would be connected again.
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

// ---------------------------------------------------------------- TBitBtn

void TBitBtn::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Ctrl+Enter and the
    // like go to QPushButton. Returning here keeps the key from reaching the dialog's default
    // button.
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

// ---------------------------------------------------------------- placing dialogs

QMargins MarcoVentana(const QWidget* ventana) {
    const auto propio = [](const QWidget* w) {
        const QWindow* h = w->windowHandle();
        return h != nullptr ? h->frameMargins() : QMargins();
    };
    const QMargins m = propio(ventana);
    if (!m.isNull()) {
        return m;
    }
    // Not shown yet: the window system has not told its frame. Dialogs and
    // the main window get the same decorations.
    const auto ventanas = QApplication::topLevelWidgets();
    for (const QWidget* w : ventanas) {
        const Qt::WindowType tipo = w->windowType();
        // Only ordinary windows and dialogs can lend their frame; popups and tooltips have none.
        if (w != ventana && w->isVisible() && (tipo == Qt::Window || tipo == Qt::Dialog)) {
            const QMargins otro = propio(w);
            if (!otro.isNull()) {
                return otro;
            }
        }
    }
    return {};
}

void CentrarEnPantalla(QWidget* ventana, QMargins m) {
    // In these states the size and place belong to the window system, and a setGeometry would
    // disturb them.
    if ((ventana->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) != 0) {
        return;
    }
    QScreen* pantalla = nullptr;
    if (const QWidget* activa = QApplication::activeWindow(); activa != nullptr && activa != ventana) {
        pantalla = activa->screen(); // the screen the user is working on
    }
    if (pantalla == nullptr) {
        pantalla = ventana->screen();
    }
    if (pantalla == nullptr) {
        return;
    }
    const QRect area = pantalla->availableGeometry();
    // The frame is centred, not the client area: 400 by 300 with margins 1, 30, 1, 1 (left, top,
    // right, bottom) makes 402 by 331, and the client area then starts 1 right of and 30 below the
    // frame's corner.
    QRect marco(QPoint(), ventana->size().grownBy(m));
    marco.moveCenter(area.center());
    // A frame larger than the screen keeps its title bar on it.
    if (marco.width() > area.width()) {
        marco.moveLeft(area.left());
    }
    if (marco.height() > area.height()) {
        marco.moveTop(area.top());
    }
    // The client rectangle, not the frame's corner: a move() would be taken
    // relative to a frame that the window system has not drawn yet, and
    // drift by the title bar's height from one showing to the next.
    ventana->setGeometry(QRect(marco.topLeft() + QPoint(m.left(), m.top()), ventana->size()));
}

// The dialog is the parent, so it deletes this object and callers need keep no pointer.
TCentrador::TCentrador(QWidget* dialogo, std::function<void(QMargins)> preparar)
    : QObject(dialogo), m_dialogo(dialogo), m_preparar(std::move(preparar)) {
    dialogo->installEventFilter(this);
}

void TCentrador::Colocar(QMargins marco) {
    m_usado = marco;
    if (m_preparar) {
        // Runs before the centring because it may resize the dialog.
        m_preparar(marco);
    }
    CentrarEnPantalla(m_dialogo, marco);
}

// Does nothing until the dialog's own frame is told, then acts once per showing. Placed with a
// borrowed title bar of 30 pixels and found to have 37, the dialog is placed again; with equal
// margins it stays put.
void TCentrador::Comprobar() {
    if (!m_pendiente) {
        return;
    }
    const QWindow* w = m_dialogo->windowHandle();
    const QMargins propio = w != nullptr ? w->frameMargins() : QMargins();
    if (propio.isNull()) {
        return; // not framed yet
    }
    // Cleared before Colocar, whose setGeometry can send Move and Resize straight back here.
    m_pendiente = false;
    if (propio != m_usado) {
        Colocar(propio);
    }
}

bool TCentrador::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto != m_dialogo) {
        return false;
    }
    switch (evento->type()) {
    case QEvent::Show:
        // Placed before QDialog's own placing, which then leaves it alone.
        if (!evento->spontaneous()) {
            Colocar(MarcoVentana(m_dialogo));
            // Set after Colocar, so the moves it causes itself are not checked.
            m_pendiente = true;
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        Comprobar();
        break;
    case QEvent::Paint:
    case QEvent::WindowActivate:
        // On screen now, framed; but not placed from inside a paint.
        if (m_pendiente) {
            // Several calls may be queued before the first runs; once one has settled the frame,
            // the others find m_pendiente false and return.
            QMetaObject::invokeMethod(this, &TCentrador::Comprobar, Qt::QueuedConnection);
        }
        break;
    case QEvent::Hide:
        m_pendiente = false;
        break;
    default:
        break;
    }
    // The filter only watches: the dialog still gets its events.
    return false;
}

// ---------------------------------------------------------------- TLabel

void TLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_pulsado = true;
    }
    QLabel::mousePressEvent(e);
}

void TLabel::mouseReleaseEvent(QMouseEvent* e) {
    // A double-click arrives as press, release, double-click, release. The first release emits
    // Click; the second finds m_doble set and emits nothing.
    const bool click = m_pulsado && !m_doble && e->button() == Qt::LeftButton && rect().contains(e->pos());
    m_pulsado = false;
    m_doble = false;
    QLabel::mouseReleaseEvent(e);
    if (click) {
        // Emitted last, with the flags reset and QLabel done, so a slot may open a modal dialog
        // without leaving the label half way through a click.
        emit Click();
    }
}

// QLabel is not called: the inherited handler would pass the event to mousePressEvent and arm
// m_pulsado again.
void TLabel::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_doble = true;
        m_pulsado = false;
        emit DblClick();
    }
}

} // namespace plcmon::shell
