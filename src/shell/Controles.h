#pragma once
// Small widgets the main window and the dialogs are made of: the lamp shape,
// the two-position cycle switch, a text box that ignores a value it already
// shows, radio groups, the port list, and a label that reports clicks and
// double-clicks.
#include "synoptic/Interfaces.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

class QRadioButton;

namespace plcmon::shell {

QColor AColor(synoptic::TColor c); // platform colour value (red in the low byte) to QColor

// A circle or rectangle with a one-pixel black pen and a brush colour.
class TShape : public QWidget {
    Q_OBJECT
  public:
    enum Forma { stCircle, stRectangle };
    TShape(Forma forma, QColor brush, QWidget* parent);
    void SetBrush(QColor color); // no repaint when unchanged
    QColor Brush() const { return m_brush; }
    int Pintados() const { return m_pintados; } // paint events so far

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Forma m_forma;
    QColor m_brush;
    int m_pintados = 0;
};

// Two-position toggle drawn as a lever; raises OnOn / OnOff when the user flips it.
class TBiSwitch : public QWidget {
    Q_OBJECT
  public:
    explicit TBiSwitch(QWidget* parent);
    void SetCaption(const QString& caption) {
        m_caption = caption;
        update();
    }
    void SetForeColor(QColor c) {
        m_fore = c;
        update();
    }
    void SetBackColor(QColor c) {
        m_back = c;
        update();
    }
    bool pOn() const { return m_on; }
    void Alternar(); // what a click does

  signals:
    void OnOn(QObject* Sender);
    void OnOff(QObject* Sender);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    QString m_caption;
    QColor m_fore = Qt::black;
    QColor m_back = Qt::blue;
    bool m_on = false;
};

// A single-line edit whose text and background follow the panel's refresh.
class TEdit : public QLineEdit {
    Q_OBJECT
  public:
    TEdit(const QString& texto, QColor fondo, QWidget* parent);
    void SetTexto(const QString& texto); // no repaint when unchanged
    void SetColor(QColor color);         // no repaint when unchanged
    // Upper case: whatever is set or typed shows in capitals.
    void SetMayusculas(bool on);
    bool Mayusculas() const { return m_mayusculas; }
    QColor Color() const { return m_color; }

  private:
    QColor m_color;
    bool m_mayusculas = false;
};

// A panel with a flat colour and the classic bevels: outer raised or none,
// inner lowered or none, and a border between them.
class TPanel : public QWidget {
    Q_OBJECT
  public:
    TPanel(QColor color, bool bevelExterior, bool bevelInterior, int borde, QWidget* parent);
  signals:
    void Click();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    QColor m_color;
    bool m_exterior, m_interior;
    int m_borde;
};

// A captioned group of radio buttons laid out in columns, with an ItemIndex
// (-1 when none is selected). Tab enters the group at its checked button
// (the first when none is) and leaves it from there; the arrow keys move
// within the group.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    TRadioGroup(const QString& caption, const QStringList& items, int columnas, QWidget* parent);
    int ItemIndex() const;
    void SetItemIndex(int indice);
    QRadioButton* Boton(int indice) const { return m_botones.at(std::size_t(indice)); }
    int Cuenta() const { return int(m_botones.size()); }
    int Columnas() const { return m_columnas; }

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void AjustarTabulador();

    std::vector<QRadioButton*> m_botones;
    int m_columnas;
};

// A drop-down list with an editable text field whose text is never read:
// only an item chosen from the list counts. Typed text selects nothing, not
// even when it spells an item.
class TComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit TComboBox(QWidget* parent);
    // The list item chosen, -1 when none is.
    int ItemIndex() const { return currentIndex(); }
};

// A bitmap button: Enter clicks it while it has the focus, as Space does,
// without it being the dialog's default button.
class TBitBtn : public QPushButton {
    Q_OBJECT
  public:
    TBitBtn(const QIcon& glifo, const QString& caption, QWidget* parent)
        : QPushButton(glifo, caption, parent) {
        setAutoDefault(false);
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// Places a dialog, frame included, at the centre of the screen its
// application is on, taking `marco` as its frame.
void CentrarEnPantalla(QWidget* ventana, QMargins marco);

// Keeps a dialog at the centre of the screen, frame included, at the same
// place on every showing. The window system tells a window's frame only once
// it is on screen: until then the frame of another window stands in, and the
// dialog is placed again if its own turns out different. `preparar` (may be
// empty) runs first with the frame, for a dialog whose size counts the frame.
class TCentrador : public QObject {
    Q_OBJECT
  public:
    TCentrador(QWidget* dialogo, std::function<void(QMargins)> preparar = {});
    bool eventFilter(QObject* objeto, QEvent* evento) override;

  private:
    void Colocar(QMargins marco);
    void Comprobar(); // places the dialog again once its own frame is known

    QWidget* m_dialogo;
    std::function<void(QMargins)> m_preparar;
    QMargins m_usado;
    bool m_pendiente = false; // shown, its own frame not told yet
};

// The frame the window system puts round a window: its own once it has been
// shown, else that of another shown window, else none.
QMargins MarcoVentana(const QWidget* ventana);

// A label with click and double-click events; only the first click of a
// double-click counts as a click.
class TLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void Click();
    void DblClick();

  protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

  private:
    bool m_pulsado = false;
    bool m_doble = false;
};

} // namespace plcmon::shell
