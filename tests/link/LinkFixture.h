#pragma once
// An open TSyncCom on the fake driver with a link and a recording trace.
#include "link/Enlace.h"
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "support/Casos.h"
#include "support/FakeDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plcmon::link {

// The check that brings a line in step, and a PLC's reply to it (input
// words 8025 and 0000), as the PLC sends it.
inline const std::string kSincronizacion = FormarTrama(kSincronizar);
inline const std::string kRespuestaSincronizacion = FormarTrama("@00RR0080250000");

class TrazaGrabada : public IEventos {
  public:
    void Registrar(const RegistroTraza& registro) override { registros.push_back(registro); }
    std::vector<RegistroTraza> registros;
};

using testsupport::Mensaje;

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        com.Abrir();
        driver.ClearRecords();
    }

    testsupport::FakeDriver driver;
    serial::TSyncCom com{nullptr, driver};
    TrazaGrabada traza;
    TEnlace enlace{com, &traza};
};

} // namespace plcmon::link
