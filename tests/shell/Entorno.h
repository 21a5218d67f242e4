#pragma once
// The main window, its station and its dialogs over the fake driver, with the timers
// stopped so each test drives the ticks itself.
#include "shell/Form1.h"
#include "shell/Form2.h"
#include "shell/Form3.h"
#include "shell/Form4.h"
#include "shell/Puesto.h"
#include "support/FakeDriver.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace plcmon::shell::test {

// A second window on a station of its own, over the same driver.
struct TOtraVentana {
    explicit TOtraVentana(testsupport::FakeDriver& driver)
        : puesto(driver, link::THiloEnlace::Modo::EnLinea), ventana(puesto) {}
    TPuesto puesto;
    TForm1 ventana;
};

class Ventana : public ::testing::Test {
  protected:
    void SetUp() override {
        puesto = std::make_unique<TPuesto>(driver, link::THiloEnlace::Modo::EnLinea);
        form1 = std::make_unique<TForm1>(*puesto);
        form2 = std::make_unique<TForm2>();
        form3 = std::make_unique<TForm3>();
        form4 = std::make_unique<TForm4>();
        form1->SetDialogos(form2.get(), form3.get(), form4.get());
        form1->Timer1()->stop();
        form1->SetPitido([this] { ++pitidos; });
        form1->Guardia().SetPresentador([this](const QString& m) { mensajes << m; });
    }
    void TearDown() override {
        form1.reset();
        QApplication::processEvents();
        puesto.reset();
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            form1->Timer1mover();
        }
    }
    // Runs `f` (which shows a modal dialog) and has `responder` act on the
    // dialog once its loop runs.
    template <typename F, typename R> void ConDialogo(F f, R responder) {
        QTimer::singleShot(0, responder);
        f();
    }

    testsupport::FakeDriver driver;
    std::unique_ptr<TPuesto> puesto; // the station behind the window
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    int pitidos = 0;
    QStringList mensajes;
};

} // namespace plcmon::shell::test
