/*
 * Builds a modal box with three large red lines and a button, and holds its outer size at 492 by
 * 214 whatever the window frame takes up. The constructor starts from an estimated client size;
 * the callback given to TCentrador corrects it with the frame's margins. m_puesto, the last size
 * set by the code, ties the two together, because a different current size means the user has
 * resized the window.
 */
#include "shell/Form3.h"

#include "shell/Controles.h"
#include "shell/Fuentes.h"

#include <QBitmap>
#include <QLabel>
#include <QPushButton>

namespace plcmon::shell {

namespace {

const QSize kConMarco(492, 214);

// The diskette glyph and its greyed twin side by side; olive is transparent.
QIcon Disquete() {
    const QImage img(QStringLiteral(":/plcmon/disquete.png"));
    QIcon icono;
    // Without the picture the button simply has no icon; the dialog still opens.
    if (img.isNull()) {
        return icono;
    }
    const int lado = img.height();
    for (int i = 0; i < 2; ++i) {
        // The strip is twice as wide as it is high, so the height gives the side of each square:
        // at 16 pixels high, the greyed half starts at x = 16.
        QPixmap px = QPixmap::fromImage(img.copy(i * lado, 0, lado, lado));
        px.setMask(px.createMaskFromColor(QColor(128, 128, 0), Qt::MaskInColor));
        icono.addPixmap(px, i == 0 ? QIcon::Normal : QIcon::Disabled);
    }
    return icono;
}

} // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    InicializarRecursos();
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("OBJETIVO"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setFont(FuenteSistema());
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(64, 0, 64));
    setPalette(pal);
    setAutoFillBackground(true);
    // 492 x 214 with the frame; until the frame is known, what a common one leaves.
    resize(kConMarco - QSize(8, 27));

    const QFont arial = FuenteArial(29);
    struct Linea {
        // Address of the member to fill, so the loop can create each label and also store it in
        // Label1, Label2 or Label3.
        QLabel** label;
        const char* nombre;
        int x, y, w;
        const char* texto;
    };
    const Linea lineas[] = {{&Label1, "Label1", 24, 16, 430, "Monitorizar el proceso controlado"},
                            {&Label2, "Label2", 72, 56, 340, "por un Autómata Industrial"},
                            {&Label3, "Label3", 8, 96, 461, "A través de una comunicación serie"}};
    for (const Linea& l : lineas) {
        auto* label = new QLabel(QString::fromUtf8(l.texto), this);
        label->setObjectName(QLatin1String(l.nombre));
        label->setFont(arial);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, QColor(255, 0, 0));
        label->setPalette(lp);
        label->setGeometry(l.x, l.y, l.w, 33);
        *l.label = label;
    }

    BitBtn1 = new QPushButton(Disquete(), QStringLiteral("Visto"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(168, 144, 121, 33);
    BitBtn1->setFont(FuenteArial(24));
    QPalette bp = BitBtn1->palette();
    bp.setColor(QPalette::ButtonText, QColor(128, 0, 128));
    BitBtn1->setPalette(bp);
    BitBtn1->setDefault(true);
    BitBtn1->setFocus();
    connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);

    // Must follow the resize above: the callback compares against this value, and a stale one
    // would make it take the window for resized by the user.
    m_puesto = size();
    new TCentrador(this, [this](QMargins marco) {
        if (size() == m_puesto) { // not while the user's own size stands
            // With margins of 4 left, right and below and 23 above, this gives 484 by 187, the
            // same as the estimate in the constructor.
            resize(kConMarco.shrunkBy(marco));
            m_puesto = size();
        }
    });
}

} // namespace plcmon::shell
