// The drop-down menus are written in the window's font, as the menu bar is.
#include "shell/Aplicacion.h"
#include "shell/Form1.h"
#include "shell/Puesto.h"
#include "support/FakeDriver.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace plcmon::shell {
namespace {

TEST(Menus, EveryDropDownMenuTakesTheMenuBarsBoldFont) {
    AjustarAplicacion(false);
    testsupport::FakeDriver driver;
    TPuesto puesto(driver);
    TForm1 form1(puesto);
    const QFont barra = form1.menuBar()->font();
    ASSERT_TRUE(barra.bold());
    const QList<QMenu*> menus = form1.findChildren<QMenu*>();
    ASSERT_GE(menus.size(), 5); // Fichero, Comunicaciones, Autómata, Modo Monitor, Informacion
    for (QMenu* menu : menus) {
        SCOPED_TRACE(menu->title().toStdString());
        menu->ensurePolished(); // as opening it does: class fonts apply here
        const QFontInfo info(menu->font());
        EXPECT_TRUE(info.bold());
        EXPECT_EQ(info.pixelSize(), QFontInfo(barra).pixelSize());
        EXPECT_EQ(info.family(), QFontInfo(barra).family());
    }
}

} // namespace
} // namespace plcmon::shell
